#pragma once
// The two texts a monitoring stack reads: Prometheus' text exposition
// format (version 0.0.4, what /metrics answers) and InfluxDB's line
// protocol (what a write sends). Only the writing of the texts, so names,
// escapes and numbers are tested without a server.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace processing {

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

// Builds one exposition. Each family (a name, its type and its help) is
// written once with all of its samples under it, as the format requires
// ("Only one TYPE line may exist for a given metric name" and all lines of
// a family together: prometheus.io/docs/instrumenting/exposition_formats/).
class PrometheusText {
public:
  enum class Type { Gauge, Counter };
  // Starts a family. False (and nothing written) when |name| is not a
  // metric name ([a-zA-Z_:][a-zA-Z0-9_:]*) or was used already; its samples
  // are then dropped too.
  bool Family(std::string_view name, Type type, std::string_view help);
  // A sample of the family last started. Label names must be label names
  // ([a-zA-Z_][a-zA-Z0-9_]*, not starting with "__"); a sample with one
  // that is not is dropped. Values are written so that Go's ParseFloat
  // reads them back exactly ("+Inf", "-Inf", "NaN" for the special ones).
  void Sample(const MetricLabels& labels, double value);
  void Sample(double value) { Sample({}, value); }

  const std::string& Text() const { return text_; }
  // The content type of the text, for the answer's head.
  static constexpr const char* ContentType = "text/plain; version=0.0.4; charset=utf-8";

private:
  std::string text_;
  std::string family_;
  bool accepting_ = false;
  std::vector<std::string> families_;
};

bool IsMetricName(std::string_view name);
bool IsMetricLabelName(std::string_view name);

// One point in line protocol:
//   weather,station=KX1 temperature=21.4,humidity=56 1798027200
// Every field is written as a float, never with the integer suffix 'i', so
// a field's type never changes from one point to the next (InfluxDB refuses
// a write whose field type differs from the one it has). Fields without a
// value are left out; a point without any field is empty (nothing to send).
// The time is in seconds (the writes ask for precision=s).
std::string LineProtocolPoint(std::string_view measurement, const MetricLabels& tags,
                              const std::vector<std::pair<std::string, std::optional<double>>>& fields,
                              std::int64_t seconds);

// The shortest decimal text that reads back as |value| ("21.4", "1e+21").
std::string ShortestNumber(double value);

} // namespace processing
