#include "processing/QualityCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "processing/EcowittForm.h"
#include "processing/OutputRecordBuilder.h"

namespace processing {
namespace {

// Spike memory is kept per station, so two stations never hold back each
// other's values; an upload can name any station, so only this many are
// remembered, the longest silent forgotten first.
constexpr std::size_t MaxStations = 32;

double Distance(double a, double b, bool direction) {
  const double d = std::fabs(a - b);
  if (!direction)
    return d;
  // 350 and 10 are twenty degrees apart, not 340; 0 and 360 none.
  const double around = std::fmod(d, 360.0);
  return std::min(around, 360.0 - around);
}

bool InRange(const ReadingRule& rule, double value) {
  return !(rule.lowest && value < *rule.lowest) && !(rule.highest && value > *rule.highest);
}

std::string OneDecimal(double value) {
  char buffer[48];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

} // namespace

namespace {

double ToFahrenheit(double celsius) { return celsius * 1.8 + 32.0; }
double ToCelsius(double fahrenheit) { return (fahrenheit - 32.0) / 1.8; }
std::optional<double> Finite(double value) { return std::isfinite(value) ? std::optional<double>(value) : std::nullopt; }

} // namespace

std::optional<double> DewPointCelsius(double temperatureC, double humidity) {
  const std::optional<double> f = DewPointF(ToFahrenheit(temperatureC), humidity);
  return f ? Finite(ToCelsius(*f)) : std::nullopt;
}

std::optional<double> WindChillCelsius(double temperatureC, double windKmh) {
  // 1 mi = 1.609344 km exactly.
  return Finite(ToCelsius(WindChillF(ToFahrenheit(temperatureC), windKmh / 1.609344)));
}

std::optional<double> FeelsLikeCelsius(double temperatureC, double humidity) {
  return Finite(ToCelsius(SimpleHeatIndex(ToFahrenheit(temperatureC), humidity)));
}

std::optional<double> HeatIndexCelsius(double temperatureC, double humidity) {
  return Finite(ToCelsius(HeatIndex(ToFahrenheit(temperatureC), humidity)));
}

std::string_view LeftOutReasonName(LeftOutReason reason) { return reason == LeftOutReason::Step ? "step" : "range"; }

QualityCheck::QualityCheck(std::span<const CheckedReading> table, QualityRules rules, std::vector<Derivation> derivations)
    : table_(table), rules_(std::move(rules)), derivations_(std::move(derivations)) {
  rules_.readings.resize(table_.size());
  for (const ReadingRule& rule : rules_.readings)
    anyStep_ = anyStep_ || rule.step;
}

std::vector<QualityCheck::Spike>& QualityCheck::SpikesOf(std::string_view station, std::int64_t time) {
  auto found = spikes_.find(station);
  if (found == spikes_.end()) {
    if (spikes_.size() >= MaxStations) {
      auto oldest = std::min_element(spikes_.begin(), spikes_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      spikes_.erase(oldest);
    }
    found = spikes_.emplace(std::string(station), StationSpikes{std::vector<Spike>(table_.size()), time}).first;
  }
  found->second.lastUse = time;
  return found->second.readings;
}

bool QualityCheck::TakeStep(Spike& spike, double value, std::int64_t time, double step, bool direction) const {
  const auto take = [&] {
    spike.accepted = value;
    spike.acceptedAt = time;
    spike.heldCount = 0;
    return true;
  };
  if (!spike.accepted || time - spike.acceptedAt >= SpikeMemorySeconds ||
      Distance(value, *spike.accepted, direction) <= step)
    return take();

  // Held back. It confirms the level already held when it lies within step
  // of each value of it; otherwise it begins a level of its own.
  const bool joins = spike.heldCount > 0 && std::all_of(spike.held.begin(), spike.held.begin() + spike.heldCount,
                                                        [&](double held) { return Distance(value, held, direction) <= step; });
  if (!joins) {
    spike.heldCount = 0;
    spike.heldSince = time;
  }
  if (spike.heldCount + 1 >= SpikeConfirmUploads || (joins && time - spike.heldSince >= SpikeConfirmSeconds))
    return take();
  spike.held[static_cast<std::size_t>(spike.heldCount++)] = value;
  return false;
}

void QualityCheck::Apply(std::int64_t time, std::string_view station, std::span<std::optional<double>> values,
                         std::span<const bool> computedBy, std::vector<LeftOutReading>& leftOut) {
  const std::size_t count = std::min(values.size(), table_.size());
  const auto computed = [&](std::size_t i) {
    return table_[i].alwaysDerived || (table_[i].derived && i < computedBy.size() && computedBy[i]);
  };
  std::vector<Spike>* spikes = anyStep_ ? &SpikesOf(station, time) : nullptr;
  // Which inputs changed, so a computed value is only made again when it
  // would differ: without any entry the values stay exactly as they came.
  std::vector<bool> changed(count, false);

  const auto leave = [&](std::size_t i, LeftOutReason reason) {
    leftOut.push_back(LeftOutReading{time, std::string(station), i, *values[i], reason});
    values[i].reset();
    changed[i] = true;
  };

  for (std::size_t i = 0; i < count; ++i) {
    if (!values[i] || computed(i))
      continue;
    const ReadingRule& rule = rules_.readings[i];
    if (rule.correction) {
      values[i] = ApplyCorrection(*rule.correction, table_[i].kind, *values[i]);
      changed[i] = true;
    }
    if (!std::isfinite(*values[i]) || !InRange(rule, *values[i])) {
      leave(i, LeftOutReason::Range);
      continue;
    }
    if (rule.step && !TakeStep((*spikes)[i], *values[i], time, *rule.step, table_[i].kind == CorrectionKind::Direction))
      leave(i, LeftOutReason::Step);
  }

  for (const Derivation& derivation : derivations_) {
    const std::size_t i = derivation.reading;
    // One that did not come (its inputs did not) is not made up here.
    if (i >= count || !values[i] || !computed(i) || derivation.inputs[0] >= count || derivation.inputs[1] >= count)
      continue;
    const std::size_t a = derivation.inputs[0];
    const std::size_t b = derivation.inputs[1];
    if (!changed[a] && !changed[b])
      continue;
    values[i] = values[a] && values[b] ? derivation.compute(*values[a], *values[b]) : std::nullopt;
    changed[i] = true;
  }

  // A computed value is checked against its range too; a spike in it can
  // only come from its inputs, which had their own check.
  for (std::size_t i = 0; i < count; ++i)
    if (values[i] && computed(i) && (!std::isfinite(*values[i]) || !InRange(rules_.readings[i], *values[i])))
      leave(i, LeftOutReason::Range);
}

LeftOutNotices::LeftOutNotices(std::span<const CheckedReading> table, const QualityRules& rules)
    : table_(table), rules_(rules), counts_(table.size()) {}

std::optional<std::string> LeftOutNotices::Note(const LeftOutReading& entry) {
  if (entry.reading >= counts_.size())
    return std::nullopt;
  Counts& counts = counts_[entry.reading];
  ++counts.total;
  ++counts.sinceLine;
  if (counts.lineAt && entry.time - *counts.lineAt < QuietSeconds && entry.time >= *counts.lineAt)
    return std::nullopt;

  const ReadingRule& rule = rules_.readings[entry.reading];
  std::string line = "Vantrel: ";
  line += table_[entry.reading].name;
  line += ' ';
  line += OneDecimal(entry.value);
  if (!entry.station.empty()) {
    line += " from ";
    // The station names itself: a control character in its name must not
    // begin a line of its own on standard error.
    for (const char c : entry.station)
      line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  line += " left out (";
  if (entry.reason == LeftOutReason::Range) {
    line += "outside ";
    line += RangeText(rule);
  } else {
    line += "a step of more than ";
    line += OneDecimal(rule.step.value_or(0));
    line += " not yet confirmed";
  }
  line += "); ";
  line += std::to_string(counts.sinceLine);
  line += counts.lineAt ? " left out since the last line" : " left out since start";
  counts.sinceLine = 0;
  counts.lineAt = entry.time;
  return line;
}

} // namespace processing
