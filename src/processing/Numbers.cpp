#include "processing/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "processing/AsciiCase.h"

namespace processing {

namespace {

bool IsCSpace(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

bool IsDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

bool IsHexDigit(wchar_t c) {
  return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// True when |text| starts at |at| with |word| in any letter case.
bool StartsWithWord(std::wstring_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size())
    return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (AsciiLower(text[at + i]) != static_cast<wchar_t>(word[i]))
      return false;
  }
  return true;
}

// The mantissa and exponent of a number, copied as narrow text for
// std::from_chars, and where its first non-zero digit lies, so that an
// out-of-range result can be told apart as overflow or underflow.
struct Scanned {
  std::string digits;        // mantissa digits with an optional '.', then "e"/"p" and the exponent
  bool anyNonZero = false;
  std::int64_t leadOrder = 0; // position of the leading non-zero digit, in digits of the base
  std::int64_t exponent = 0;  // saturated value of the written exponent
};

// Reads [digits][.digits] followed by an optional exponent introduced by
// |exponentLetter| (either case), starting at |at|. Returns the position
// after the number, or |at| when no mantissa digit follows.
std::size_t ScanNumber(std::wstring_view text, std::size_t at, bool hex, Scanned& out) {
  auto isDigit = hex ? IsHexDigit : IsDigit;
  const wchar_t exponentLetter = hex ? L'p' : L'e';
  std::size_t i = at;
  std::size_t mantissaDigits = 0;
  std::int64_t integerDigits = 0;
  std::int64_t position = 0; // digits seen so far, integer and fraction
  bool pointSeen = false;
  std::int64_t leadPosition = 0;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (isDigit(c)) {
      if (!out.anyNonZero && c != L'0') {
        out.anyNonZero = true;
        leadPosition = position;
      }
      out.digits.push_back(static_cast<char>(c));
      ++mantissaDigits;
      ++position;
      if (!pointSeen)
        ++integerDigits;
    } else if (c == L'.' && !pointSeen) {
      pointSeen = true;
      out.digits.push_back('.');
    } else {
      break;
    }
    ++i;
  }
  if (mantissaDigits == 0)
    return at;
  out.leadOrder = integerDigits - leadPosition - 1;

  // The exponent belongs to the number only when at least one digit follows
  // its letter and optional sign.
  if (i < text.size() && AsciiLower(text[i]) == exponentLetter) {
    std::size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) {
      negative = text[j] == L'-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      out.digits.push_back(hex ? 'p' : 'e');
      if (negative)
        out.digits.push_back('-');
      constexpr std::int64_t Limit = std::numeric_limits<std::int64_t>::max() / 20;
      std::int64_t value = 0;
      while (j < text.size() && IsDigit(text[j])) {
        out.digits.push_back(static_cast<char>(text[j]));
        if (value < Limit)
          value = value * 10 + (text[j] - L'0');
        ++j;
      }
      out.exponent = negative ? -value : value;
      i = j;
    }
  }
  return i;
}

} // namespace

double ParseNumber(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  const auto withSign = [negative](double magnitude) { return negative ? -magnitude : magnitude; };

  if (StartsWithWord(text, i, "inf"))
    return withSign(std::numeric_limits<double>::infinity());
  if (StartsWithWord(text, i, "nan"))
    return withSign(std::numeric_limits<double>::quiet_NaN());

  Scanned scanned;
  bool hex = false;
  if (i + 1 < text.size() && text[i] == L'0' && AsciiLower(text[i + 1]) == L'x') {
    // "0x" followed by no hexadecimal mantissa is the number 0 and an "x".
    if (ScanNumber(text, i + 2, true, scanned) != i + 2)
      hex = true;
    else
      return withSign(0.0);
  } else if (ScanNumber(text, i, false, scanned) == i) {
    return 0.0;
  }

  double magnitude = 0.0;
  const char* first = scanned.digits.data();
  const char* last = first + scanned.digits.size();
  const auto result =
      std::from_chars(first, last, magnitude, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the order of magnitude says which.
    const std::int64_t order = hex ? scanned.leadOrder * 4 + scanned.exponent
                                   : scanned.leadOrder + scanned.exponent;
    magnitude = order > 0 ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    magnitude = 0.0;
  }
  return withSign(magnitude);
}

std::wstring FormatOneDecimal(double value) {
  OneDecimalBuffer buffer;
  return std::wstring(FormatOneDecimal(value, buffer));
}

std::wstring_view FormatOneDecimal(double value, OneDecimalBuffer& buffer) {
  // Wide enough for the largest double in fixed notation (309 digits), the
  // sign, the point and the decimal.
  char narrow[OneDecimalCapacity];
  const auto result = std::to_chars(narrow, narrow + sizeof narrow, value, std::chars_format::fixed, 1);
  const std::size_t length = static_cast<std::size_t>(result.ptr - narrow);
  for (std::size_t i = 0; i < length; ++i)
    buffer[i] = static_cast<wchar_t>(narrow[i]);
  return std::wstring_view(buffer.data(), length);
}

std::string TrimmedFixed(double value, int decimals) {
  // Room for the largest finite double in full, its sign and 17 decimals.
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc())
    return {};
  std::string text(buffer, end);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  if (text == "-0")
    text = "0";
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace processing
