#include "processing/Dictionary.h"

#include <utility>

namespace processing {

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

void OutputRecord::Set(std::wstring_view name, std::wstring_view value) {
  for (std::size_t i = 0; i < size_; ++i) {
    if (members_[i].first == name) {
      members_[i].second.assign(value);
      return;
    }
  }
  if (size_ < members_.size()) {
    // A place Clear left: its strings' storage is used again.
    members_[size_].first.assign(name);
    members_[size_].second.assign(value);
  } else {
    members_.emplace_back(name, value);
  }
  ++size_;
}

const std::wstring* OutputRecord::Find(std::wstring_view name) const {
  for (std::size_t i = 0; i < size_; ++i) {
    if (members_[i].first == name)
      return &members_[i].second;
  }
  return nullptr;
}

} // namespace processing
