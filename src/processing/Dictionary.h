#pragma once
// The two dictionaries of one upload.

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace processing {

// std::wstring's own order (character by character as wchar_t, a prefix
// first), written out so that the short parameter names compare inline
// rather than through the C library, and transparent, so that a name is
// looked up as a string_view or a literal without a string made for it.
struct NameOrder {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const noexcept {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
      if (a[i] != b[i])
        return a[i] < b[i];
    }
    return a.size() < b.size();
  }
};

// The upload's pairs as sent: unique, case-sensitive keys; the last value
// stored for a name wins.
using RawReadings = std::map<std::wstring, std::wstring, NameOrder>;

// A table of names as views, each one's length counted once.
template <std::size_t N>
std::array<std::wstring_view, N> NameViews(const std::array<const wchar_t*, N>& names) {
  std::array<std::wstring_view, N> views;
  for (std::size_t i = 0; i < N; ++i)
    views[i] = names[i];
  return views;
}

// A fixed list of parameter names that every upload looks up, sorted once
// as the map sorts its keys, so that all of them are found in a single walk
// along the map rather than one descent from its root per name.
class ReadingNames {
public:
  // |names| in any order; a name may appear more than once.
  explicit ReadingNames(std::span<const std::wstring_view> names);
  std::size_t Size() const { return sorted_.size(); }
  // found[i] becomes the value of names[i] in |readings|, or null. |found|
  // has Size() entries.
  void FindAll(const RawReadings& readings, std::span<const std::wstring*> found) const;

private:
  struct Entry {
    std::wstring_view name;
    std::size_t index; // in the list as given
  };
  std::vector<Entry> sorted_;
};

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
  // Set for a name the record does not hold yet, which the builder knows
  // for most of its members: no search through the members before it.
  void Add(std::wstring_view name, std::wstring_view value);
  // Room for |count| members without growing.
  void Reserve(std::size_t count) { members_.reserve(count); }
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
