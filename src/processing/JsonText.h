#pragma once
// The string escaping of every JSON text the program writes: the output
// document (wide text) and the MQTT payloads (UTF-8 bytes). Only what
// JSON requires is escaped: '"', '\\' and the control characters below
// 0x20; everything else, DEL and non-ASCII included, is copied as it is.
// Readers of the stored document have always seen it so.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace processing {

template <typename Char>
constexpr bool JsonNeedsEscape(Char c) {
  const auto u = static_cast<std::make_unsigned_t<Char>>(c);
  return c == Char('"') || c == Char('\\') || u < 0x20;
}

// The length of |c| between the string's quotes.
template <typename Char>
constexpr std::size_t JsonEscapedLength(Char c) {
  if (!JsonNeedsEscape(c))
    return 1;
  switch (c) {
  case Char('"'):
  case Char('\\'):
  case Char('\r'):
  case Char('\n'):
  case Char('\t'):
    return 2;
  default:
    return 6; // \u00XX
  }
}

template <typename Char>
constexpr std::size_t JsonEscapedLength(std::basic_string_view<Char> text) {
  std::size_t length = text.size();
  for (const Char c : text) {
    if (JsonNeedsEscape(c))
      length += JsonEscapedLength(c) - 1;
  }
  return length;
}

// Writes |text| escaped at |out| (room for JsonEscapedLength(text)) and
// returns the end. Station texts almost never hold a character to escape,
// so the runs between them are copied whole.
template <typename Char>
Char* WriteJsonEscaped(Char* out, std::basic_string_view<Char> text) {
  constexpr std::string_view Hex = "0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (!JsonNeedsEscape(c))
      continue;
    out = std::copy(text.begin() + static_cast<std::ptrdiff_t>(run), text.begin() + static_cast<std::ptrdiff_t>(i), out);
    run = i + 1;
    *out++ = Char('\\');
    switch (c) {
    case Char('"'):
      *out++ = Char('"');
      break;
    case Char('\\'):
      *out++ = Char('\\');
      break;
    case Char('\r'):
      *out++ = Char('r');
      break;
    case Char('\n'):
      *out++ = Char('n');
      break;
    case Char('\t'):
      *out++ = Char('t');
      break;
    default: {
      const auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c));
      *out++ = Char('u');
      *out++ = Char('0');
      *out++ = Char('0');
      *out++ = Char(Hex[(u >> 4) & 0xF]);
      *out++ = Char(Hex[u & 0xF]);
    }
    }
  }
  return std::copy(text.begin() + static_cast<std::ptrdiff_t>(run), text.end(), out);
}

// |text| escaped, appended to |out|.
template <typename Char>
void AppendJsonEscaped(std::basic_string<Char>& out, std::basic_string_view<Char> text) {
  const std::size_t start = out.size();
  out.resize(start + JsonEscapedLength(text));
  WriteJsonEscaped(out.data() + start, text);
}

template <typename Char>
std::basic_string<Char> JsonEscaped(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  AppendJsonEscaped(out, text);
  return out;
}

} // namespace processing
