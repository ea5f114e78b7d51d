#pragma once
// An application icon loaded from the built-in resources.

#include <memory>
#include <string>

namespace platform {

class Icon {
public:
  Icon();
  // |resourcePath| names a Qt resource prefix holding PNGs of several sizes,
  // e.g. ":/icons/vantrel"; every "<path>-<size>.png" found is added.
  explicit Icon(const std::wstring& resourcePath);
  ~Icon();
  Icon(const Icon&);
  Icon& operator=(const Icon&);
  bool IsNull() const;
  const void* Native() const; // a QIcon*

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
