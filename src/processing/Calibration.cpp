#include "processing/Calibration.h"

#include <charconv>
#include <cmath>

namespace processing {
namespace {

// Where the constant term of "m*x+c" begins: the last '+' or '-' after the
// x that is not an exponent's sign. npos when there is none.
std::size_t TermSign(std::string_view text, std::size_t from) {
  for (std::size_t i = text.size(); i-- > from;) {
    if (text[i] != '+' && text[i] != '-')
      continue;
    if (i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E'))
      continue;
    return i;
  }
  return std::string_view::npos;
}

} // namespace

std::string_view TrimSetting(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

std::optional<double> SettingNumber(std::string_view text) {
  text = TrimSetting(text);
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<Correction> ParseCorrection(std::string_view text, std::string& reason) {
  text = TrimSetting(text);
  if (text.empty()) {
    reason = "empty";
    return std::nullopt;
  }
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    if (const std::optional<double> offset = SettingNumber(text))
      return Correction{1.0, *offset};
    reason = "not a number";
    return std::nullopt;
  }
  if (text.find_first_of("xX", x + 1) != std::string_view::npos) {
    reason = "x more than once";
    return std::nullopt;
  }

  // Split into the product with x and the constant term, either side of it.
  std::string_view product = text;
  std::string_view constant;
  bool constantNegative = false;
  if (const std::size_t sign = TermSign(text, x + 1); sign != std::string_view::npos) {
    product = text.substr(0, sign);
    constant = text.substr(sign + 1);
    constantNegative = text[sign] == '-';
  } else if (const std::size_t plus = text.rfind('+', x);
             plus != std::string_view::npos && plus > 0 && text[plus - 1] != 'e' && text[plus - 1] != 'E') {
    // "c+m*x": the constant first.
    constant = text.substr(0, plus);
    product = text.substr(plus + 1);
  }

  Correction correction;
  if (!constant.empty() || product.size() != text.size()) {
    std::optional<double> c = SettingNumber(constant);
    if (!c) {
      reason = "not a number";
      return std::nullopt;
    }
    correction.offset = constantNegative ? -*c : *c;
  }

  product = TrimSetting(product);
  const std::size_t at = product.find_first_of("xX");
  std::string_view before = TrimSetting(product.substr(0, at));
  std::string_view after = TrimSetting(product.substr(at + 1));
  if (!before.empty() && !after.empty()) {
    reason = "not of the form a*x+b";
    return std::nullopt;
  }
  // "1.06*x", "1.06x", "-x", "x*1.06".
  std::string_view factor;
  if (!before.empty()) {
    if (before.back() == '*')
      before = TrimSetting(before.substr(0, before.size() - 1));
    factor = before == "-" ? std::string_view("-1") : before == "+" ? std::string_view("1") : before;
  } else if (!after.empty()) {
    if (after.front() != '*') {
      reason = "not of the form a*x+b";
      return std::nullopt;
    }
    factor = after.substr(1);
  }
  if (!before.empty() || !after.empty()) {
    const std::optional<double> m = SettingNumber(factor);
    if (!m) {
      reason = "not a number";
      return std::nullopt;
    }
    correction.factor = *m;
  }
  if (correction.factor == 0.0) {
    reason = "a factor of zero";
    return std::nullopt;
  }
  return correction;
}

double ApplyCorrection(const Correction& correction, CorrectionKind kind, double value) {
  const double corrected = correction.factor * value + correction.offset;
  if (kind != CorrectionKind::Direction)
    return corrected;
  double bearing = std::fmod(corrected, 360.0);
  if (bearing < 0)
    bearing += 360.0;
  // A bearing a hair below zero plus 360 rounds to 360 itself: north.
  return bearing >= 360.0 ? 0.0 : bearing;
}

} // namespace processing
