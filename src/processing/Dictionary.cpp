#include "processing/Dictionary.h"

namespace processing {

void OutputRecord::Set(const std::wstring& name, const std::wstring& value) {
  for (Member& member : members_) {
    if (member.first == name) {
      member.second = value;
      return;
    }
  }
  members_.emplace_back(name, value);
}

const std::wstring* OutputRecord::Find(const std::wstring& name) const {
  for (const Member& member : members_) {
    if (member.first == name)
      return &member.second;
  }
  return nullptr;
}

} // namespace processing
