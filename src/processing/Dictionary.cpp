#include "processing/Dictionary.h"

#include <algorithm>
#include <utility>

namespace processing {

ReadingNames::ReadingNames(std::span<const std::wstring_view> names) {
  sorted_.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    sorted_.push_back({names[i], i});
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const Entry& a, const Entry& b) { return NameOrder()(a.name, b.name); });
}

void ReadingNames::FindAll(const RawReadings& readings, std::span<const std::wstring*> found) const {
  auto reading = readings.begin();
  for (const Entry& entry : sorted_) {
    while (reading != readings.end() && NameOrder()(reading->first, entry.name))
      ++reading;
    found[entry.index] = reading != readings.end() && reading->first == entry.name ? &reading->second : nullptr;
  }
}

OutputRecord::OutputRecord(const OutputRecord& other)
    : members_(other.begin(), other.end()), size_(other.size_) {}

OutputRecord& OutputRecord::operator=(const OutputRecord& other) {
  if (this != &other) {
    members_.assign(other.begin(), other.end());
    size_ = other.size_;
  }
  return *this;
}

// A moved-from record is empty, as a moved-from vector of members was.
OutputRecord::OutputRecord(OutputRecord&& other) noexcept
    : members_(std::move(other.members_)), size_(std::exchange(other.size_, 0)) {
  other.members_.clear();
}

OutputRecord& OutputRecord::operator=(OutputRecord&& other) noexcept {
  if (this != &other) {
    members_ = std::move(other.members_);
    size_ = std::exchange(other.size_, 0);
    other.members_.clear();
  }
  return *this;
}

void OutputRecord::Add(std::wstring_view name, std::wstring_view value) {
  if (size_ < members_.size()) {
    // A place Clear left: its strings' storage is used again, and a record
    // refilled in the same order mostly finds its name there already.
    Member& member = members_[size_];
    if (member.first != name)
      member.first.assign(name);
    member.second.assign(value);
  } else {
    members_.emplace_back(name, value);
  }
  ++size_;
}

void OutputRecord::Set(std::wstring_view name, std::wstring_view value) {
  for (std::size_t i = 0; i < size_; ++i) {
    if (members_[i].first == name) {
      members_[i].second.assign(value);
      return;
    }
  }
  Add(name, value);
}

const std::wstring* OutputRecord::Find(std::wstring_view name) const {
  for (std::size_t i = 0; i < size_; ++i) {
    if (members_[i].first == name)
      return &members_[i].second;
  }
  return nullptr;
}

} // namespace processing
