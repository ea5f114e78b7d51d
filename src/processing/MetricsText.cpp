#include "processing/MetricsText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace processing {

namespace {

bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool NamePart(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }

// Label values: backslash, double quote and line feed escaped; HELP texts:
// backslash and line feed (exposition formats, "Text format details").
void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '"' && quotes)
      out += "\\\"";
    else
      out += c;
  }
}

std::string PrometheusNumber(double value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value > 0 ? "+Inf" : "-Inf";
  return ShortestNumber(value);
}

// Line protocol's escapes (docs.influxdata.com, InfluxDB 1.6 "Line protocol
// reference", special characters): in the measurement a comma and a space;
// in tag keys, tag values and field keys a comma, an equals sign and a
// space, each behind a backslash. A line feed cannot be written in any of
// them at all, so it becomes a blank, escaped like one.
void AppendLineProtocolName(std::string& out, std::string_view text, bool equals) {
  for (char c : text) {
    if (c == '\n' || c == '\r')
      c = ' ';
    if (c == ',' || c == ' ' || (equals && c == '='))
      out += '\\';
    out += c;
  }
  // A backslash at the end would escape the separator that follows.
  if (!text.empty() && text.back() == '\\')
    out += ' ';
}

} // namespace

std::string ShortestNumber(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc())
    return "0";
  std::string text(buffer, end);
  return text == "-0" ? "0" : text;
}

bool IsMetricName(std::string_view name) {
  if (name.empty() || !(NameStart(name[0]) || name[0] == ':'))
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return NamePart(c) || c == ':'; });
}

bool IsMetricLabelName(std::string_view name) {
  if (name.empty() || !NameStart(name[0]) || name.substr(0, 2) == "__")
    return false;
  return std::all_of(name.begin(), name.end(), NamePart);
}

bool PrometheusText::Family(std::string_view name, Type type, std::string_view help) {
  accepting_ = false;
  if (!IsMetricName(name) || std::find(families_.begin(), families_.end(), name) != families_.end())
    return false;
  families_.emplace_back(name);
  family_ = name;
  accepting_ = true;
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  AppendEscaped(text_, help, false);
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += type == Type::Counter ? " counter\n" : " gauge\n";
  return true;
}

void PrometheusText::Sample(const MetricLabels& labels, double value) {
  if (!accepting_)
    return;
  for (const auto& [label, text] : labels)
    if (!IsMetricLabelName(label))
      return;
  text_ += family_;
  if (!labels.empty()) {
    text_ += '{';
    bool first = true;
    for (const auto& [label, text] : labels) {
      if (!first)
        text_ += ',';
      first = false;
      text_ += label;
      text_ += "=\"";
      AppendEscaped(text_, text, true);
      text_ += '"';
    }
    text_ += '}';
  }
  text_ += ' ';
  text_ += PrometheusNumber(value);
  text_ += '\n';
}

std::string LineProtocolPoint(std::string_view measurement, const MetricLabels& tags,
                              const std::vector<std::pair<std::string, std::optional<double>>>& fields,
                              std::int64_t seconds) {
  std::string fieldText;
  for (const auto& [name, value] : fields) {
    if (!value || !std::isfinite(*value) || name.empty())
      continue; // absent, never 0; InfluxDB has no NaN or infinity
    if (!fieldText.empty())
      fieldText += ',';
    AppendLineProtocolName(fieldText, name, true);
    fieldText += '=';
    fieldText += ShortestNumber(*value);
  }
  if (fieldText.empty())
    return {};
  std::string line;
  AppendLineProtocolName(line, measurement, false);
  // Tags sorted by key, as InfluxDB recommends for write speed (the Go
  // bytes.Compare order, which byte-wise std::string comparison matches).
  MetricLabels sorted = tags;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [key, value] : sorted) {
    if (key.empty() || value.empty())
      continue; // an empty tag value is not allowed
    line += ',';
    AppendLineProtocolName(line, key, true);
    line += '=';
    AppendLineProtocolName(line, value, true);
  }
  line += ' ';
  line += fieldText;
  line += ' ';
  line += std::to_string(seconds);
  line += '\n';
  return line;
}

} // namespace processing
