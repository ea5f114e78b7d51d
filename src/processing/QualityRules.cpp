#include "processing/QualityRules.h"

#include <charconv>
#include <cmath>

namespace processing {
namespace {

std::size_t Find(std::span<const CheckedReading> table, std::string_view name) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].name == name)
      return i;
  return table.size();
}

void Refuse(std::vector<std::string>& lines, std::string_view section, const SettingEntry& entry,
            std::string_view reason) {
  std::string line = "Vantrel: [";
  line += section;
  line += "] ";
  line += entry.key;
  line += '=';
  line += entry.value;
  line += ": ";
  line += reason;
  line += "; ignored";
  lines.push_back(std::move(line));
}

// "a..b", "a..", "..b"; an empty text removes the range. Returns the reason
// for a refusal, or nothing.
std::optional<std::string_view> ReadRange(std::string_view text, ReadingRule& rule) {
  text = TrimSetting(text);
  if (text.empty()) {
    rule.lowest.reset();
    rule.highest.reset();
    return std::nullopt;
  }
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos)
    return "not a range a..b";
  const std::string_view low = TrimSetting(text.substr(0, dots));
  const std::string_view high = TrimSetting(text.substr(dots + 2));
  std::optional<double> lowest, highest;
  if (!low.empty() && !(lowest = SettingNumber(low)))
    return "not a number";
  if (!high.empty() && !(highest = SettingNumber(high)))
    return "not a number";
  if (!lowest && !highest)
    return "not a range a..b";
  if (lowest && highest && *lowest > *highest)
    return "the lowest above the highest";
  rule.lowest = lowest;
  rule.highest = highest;
  return std::nullopt;
}

void ReadCalibrate(std::span<const CheckedReading> table, std::span<const SettingEntry> entries,
                   QualityRules& rules, std::vector<std::string>& lines) {
  constexpr std::string_view section = "Calibrate";
  for (const SettingEntry& entry : entries) {
    const std::size_t i = Find(table, entry.key);
    if (i == table.size()) {
      Refuse(lines, section, entry, "not a reading");
      continue;
    }
    if (table[i].alwaysDerived) {
      Refuse(lines, section, entry, "computed from the corrected readings it comes from");
      continue;
    }
    if (!table[i].measured) {
      Refuse(lines, section, entry, "not a measured number");
      continue;
    }
    std::string reason;
    const std::optional<Correction> correction = ParseCorrection(entry.value, reason);
    if (!correction) {
      Refuse(lines, section, entry, reason);
      continue;
    }
    if (table[i].kind == CorrectionKind::Total && correction->offset != 0.0) {
      Refuse(lines, section, entry, "a total takes a factor only, as 1.06*x");
      continue;
    }
    rules.readings[i].correction = *correction;
  }
}

void ReadQuality(std::span<const CheckedReading> table, std::span<const SettingEntry> entries, QualityRules& rules,
                 std::vector<std::string>& lines) {
  constexpr std::string_view section = "Quality";
  constexpr std::string_view stepSuffix = ".step";
  for (const SettingEntry& entry : entries) {
    std::string_view name = entry.key;
    const bool step = name.size() > stepSuffix.size() && name.ends_with(stepSuffix);
    if (step)
      name.remove_suffix(stepSuffix.size());
    const std::size_t i = Find(table, name);
    if (i == table.size()) {
      Refuse(lines, section, entry, "not a reading");
      continue;
    }
    if (table[i].alwaysDerived) {
      // Made from readings that have their own checks.
      Refuse(lines, section, entry, "computed from the checked readings it comes from");
      continue;
    }
    ReadingRule& rule = rules.readings[i];
    if (!step) {
      ReadingRule read = rule;
      if (const std::optional<std::string_view> reason = ReadRange(entry.value, read))
        Refuse(lines, section, entry, *reason);
      else
        rule = read;
      continue;
    }
    if (!table[i].measured) {
      Refuse(lines, section, entry, "not a measured number");
      continue;
    }
    const std::string_view value = TrimSetting(entry.value);
    if (value.empty()) {
      rule.step.reset();
      continue;
    }
    const std::optional<double> size = SettingNumber(value);
    if (!size)
      Refuse(lines, section, entry, "not a number");
    else if (!(*size > 0.0))
      Refuse(lines, section, entry, "not above zero");
    else
      rule.step = *size;
  }
}

std::string Format(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace

QualityRules DefaultQualityRules(std::span<const CheckedReading> table) {
  QualityRules rules;
  rules.readings.resize(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    rules.readings[i].lowest = table[i].lowest;
    rules.readings[i].highest = table[i].highest;
  }
  return rules;
}

QualityRules ReadQualityRules(std::span<const CheckedReading> table, std::span<const SettingEntry> calibrate,
                              std::span<const SettingEntry> quality, std::vector<std::string>& lines) {
  QualityRules rules = DefaultQualityRules(table);
  ReadCalibrate(table, calibrate, rules, lines);
  ReadQuality(table, quality, rules, lines);
  return rules;
}

std::string RangeText(const ReadingRule& rule) {
  if (!rule.lowest && !rule.highest)
    return {};
  std::string text;
  if (rule.lowest)
    text += Format(*rule.lowest);
  text += "..";
  if (rule.highest)
    text += Format(*rule.highest);
  return text;
}

} // namespace processing
