#pragma once
// The two dictionaries of one upload.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace processing {

// The upload's pairs as sent: unique, case-sensitive keys; the last value
// stored for a name wins. The transparent comparison lets a name be looked
// up as a string_view or a literal, without a string made for every lookup;
// the order is the same as std::wstring's own.
using RawReadings = std::map<std::wstring, std::wstring, std::less<>>;

// The members of the JSON document. Members enumerate in the order in which
// they were first added; replacing a value keeps the member's place, so the
// document lists members in the order the record was built.
class OutputRecord {
public:
  using Member = std::pair<std::wstring, std::wstring>;

  OutputRecord() = default;
  OutputRecord(const OutputRecord& other);
  OutputRecord& operator=(const OutputRecord& other);
  OutputRecord(OutputRecord&& other) noexcept;
  OutputRecord& operator=(OutputRecord&& other) noexcept;

  void Set(std::wstring_view name, std::wstring_view value);
  // Null when absent.
  const std::wstring* Find(std::wstring_view name) const;
  bool Contains(std::wstring_view name) const { return Find(name) != nullptr; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  // Removes every member but keeps their storage, so that a record filled
  // again with much the same names and values allocates nothing.
  void Clear() { size_ = 0; }

  std::vector<Member>::const_iterator begin() const { return members_.begin(); }
  std::vector<Member>::const_iterator end() const {
    return members_.begin() + static_cast<std::ptrdiff_t>(size_);
  }

private:
  // At most 41 members: a linear scan beats any index here. Only the first
  // size_ entries are members; the rest are storage left by Clear.
  std::vector<Member> members_;
  std::size_t size_ = 0;
};

} // namespace processing
