#pragma once
// The two dictionaries of one upload.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace processing {

// The upload's pairs as sent: unique, case-sensitive keys; the last value
// stored for a name wins.
using RawReadings = std::map<std::wstring, std::wstring>;

// The members of the JSON document. Members enumerate in the order in which
// they were first added; replacing a value keeps the member's place, so the
// document lists members in the order the record was built.
class OutputRecord {
public:
  using Member = std::pair<std::wstring, std::wstring>;

  void Set(const std::wstring& name, const std::wstring& value);
  // Null when absent.
  const std::wstring* Find(const std::wstring& name) const;
  bool Contains(const std::wstring& name) const { return Find(name) != nullptr; }
  std::size_t Size() const { return members_.size(); }
  bool Empty() const { return members_.empty(); }

  std::vector<Member>::const_iterator begin() const { return members_.begin(); }
  std::vector<Member>::const_iterator end() const { return members_.end(); }

private:
  // At most 41 members: a linear scan beats any index here.
  std::vector<Member> members_;
};

} // namespace processing
