#include "processing/HistoryRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "processing/HistoryRow.h"

namespace processing {

namespace {

void PutUnsigned(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void PutSigned(std::string& out, std::int64_t v) {
  PutUnsigned(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

std::int64_t StoredVector(double v) { return std::llround(v * history_record::VectorScale); }

} // namespace

HistoryCodes::HistoryCodes(const std::vector<std::string>& names) : readingOf_(names.size(), MetricReadingCount) {
  for (std::size_t code = 0; code < names.size(); ++code) {
    if (names[code].empty())
      continue;
    const std::size_t r = MetricReadingIndex(names[code]);
    readingOf_[code] = r;
    if (r < MetricReadingCount)
      coded_.emplace_back(code, r);
  }
}

std::vector<std::string> HistoryCodes::Missing() const {
  std::vector<bool> has(MetricReadingCount, false);
  for (const auto& [code, r] : coded_)
    has[r] = true;
  std::vector<std::string> missing;
  for (std::size_t r = 0; r < MetricReadingCount; ++r)
    if (!has[r])
      missing.emplace_back(MetricReadings()[r].name);
  return missing;
}

std::string HistoryCodes::EncodeUpload(const MetricValues& values) const {
  std::string out;
  std::uint64_t next = 0;
  for (const auto& [code, r] : coded_) {
    if (!values[r])
      continue;
    PutUnsigned(out, code - next);
    PutSigned(out, ToStored(*values[r]));
    next = code + 1;
  }
  return out;
}

bool HistoryCodes::DecodeUpload(std::string_view record, MetricValues& values) const {
  values.fill(std::nullopt);
  return ForEachValue(
      record, std::numeric_limits<std::uint64_t>::max(), [](std::size_t) { return true; },
      [&](std::size_t r, double v) { values[r] = v; });
}

std::string HistoryCodes::EncodeBucket(const HistoryBucket& bucket) const {
  std::string out;
  std::uint64_t next = 0;
  for (const auto& [code, r] : coded_) {
    const ReadingSummary& s = bucket.readings[r];
    if (s.count <= 0)
      continue;
    const std::int64_t min = ToStored(s.min), max = ToStored(s.max);
    const std::int64_t sum = s.sum, last = ToStored(s.last);
    const bool varies = max != min || sum != min * s.count || last != min;
    const bool vectors = s.vector.count > 0;
    PutUnsigned(out, (code - next) * 4 + (varies ? 2 : 0) + (vectors ? 1 : 0));
    PutUnsigned(out, static_cast<std::uint64_t>(s.count));
    PutSigned(out, min);
    if (varies) {
      PutSigned(out, max - min);
      PutSigned(out, sum - min * s.count);
      PutSigned(out, last - min);
    }
    if (vectors) {
      for (double v : {s.vector.x, s.vector.y, s.vector.ux, s.vector.uy})
        PutSigned(out, StoredVector(v));
      PutUnsigned(out, static_cast<std::uint64_t>(s.vector.count));
    }
    next = code + 1;
  }
  return out;
}

bool HistoryCodes::DecodeBucket(std::string_view record, std::int64_t lastTime, HistoryBucket& bucket) const {
  return ForEachSummary(
      record, lastTime, std::numeric_limits<std::uint64_t>::max(), [](std::size_t) { return true; },
      [&](std::size_t r, const ReadingSummary& s) { bucket.readings[r] = s; });
}

} // namespace processing
