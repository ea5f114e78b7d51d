#pragma once
// Program text into Qt text, on the paths every upload takes (list lines,
// edits, file names, status lines).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The same text as QString::fromStdWString gives. Where wchar_t is UTF-32,
// Qt's general decoder costs some seventy instructions a character; nearly
// every text here is one UTF-16 unit per character, and is copied as such.
// Anything else (a character beyond the first plane, a lone surrogate) goes
// the general way.
inline QString ToQString(std::wstring_view text) {
  const auto size = static_cast<qsizetype>(text.size());
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    return QString::fromWCharArray(text.data(), size);
  } else {
    QString out(size, Qt::Uninitialized);
    char16_t* units = reinterpret_cast<char16_t*>(out.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<std::uint32_t>(text[i]);
      if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return QString::fromWCharArray(text.data(), size);
      units[i] = static_cast<char16_t>(c);
    }
    return out;
  }
}

} // namespace platform
