#pragma once
// How the history store keeps an upload's readings and a bucket's
// summaries: a compact record of only the readings there are, so a store
// grows with what the stations send, not with the number of readings
// Vantrel knows. Each reading has a code of the store's own (its table
// `reading`: code, name), given once when the store first meets the
// reading's name; a reading added to the table later simply gets the next
// code, and the records already written stay as they are.
//
// A record is a run of entries in ascending code order. Numbers are whole
// hundredths (ToStored) written as variable-length integers (seven bits a
// byte, signed ones zigzag-folded):
//   upload:  gap, value                   (gap: code - previous code - 1)
//   summary: head, count, min, then unless every sample was the same
//            max - min, sum - min * count, last - min, then for a
//            direction its vectors x, y, ux, uy and their count
//            in millionths (head: gap * 4 + 2 when the samples differ + 1
//            with vectors)
// A bucket's summary keeps what ReadingSummary keeps, so a stored bucket
// merges exactly as the uploads it holds would.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/HistoryFold.h"
#include "processing/HistoryRow.h"
#include "processing/MetricReadings.h"

namespace processing {

class HistoryCodes {
public:
  // |names|: the store's readings by code (names[c] has code c; empty
  // where a code is unused).
  explicit HistoryCodes(const std::vector<std::string>& names);
  // The readings of MetricReadings() the store has no code for yet.
  std::vector<std::string> Missing() const;
  // MetricReadingCount for a code of a reading the table no longer has.
  std::size_t ReadingOf(std::uint64_t code) const {
    return code < readingOf_.size() ? readingOf_[code] : MetricReadingCount;
  }

  std::string EncodeUpload(const MetricValues& values) const;
  // False for a record that is cut short or malformed; |values| is cleared
  // first.
  bool DecodeUpload(std::string_view record, MetricValues& values) const;
  // The highest code of the readings where wants(reading): a record is
  // read no further than that.
  template <typename Wants>
  std::uint64_t LastCode(Wants&& wants) const {
    std::uint64_t last = 0;
    for (const auto& [code, r] : coded_)
      if (wants(r))
        last = code;
    return last;
  }
  // Only the readings where wants(reading), up to |lastCode|: each(reading, value).
  template <typename Wants, typename Each>
  bool ForEachValue(std::string_view record, std::uint64_t lastCode, Wants&& wants, Each&& each) const;
  // One upload's record into |values|, reused from row to row: the readings
  // the last record set (listed in |set|) are cleared first, and |set| then
  // lists this record's, so a row costs what it holds, not the table's size.
  template <typename Wants>
  bool DecodeValues(std::string_view record, std::uint64_t lastCode, Wants&& wants, MetricValues& values,
                    std::vector<std::size_t>& set) const;

  // |lastTime| goes to each summary (a stored bucket keeps one last time).
  std::string EncodeBucket(const HistoryBucket& bucket) const;
  // Only the readings where wants(reading), up to |lastCode|: each(reading, summary).
  template <typename Wants, typename Each>
  bool ForEachSummary(std::string_view record, std::int64_t lastTime, std::uint64_t lastCode, Wants&& wants,
                      Each&& each) const;
  bool DecodeBucket(std::string_view record, std::int64_t lastTime, HistoryBucket& bucket) const;

private:
  std::vector<std::size_t> readingOf_; // by code
  // Readings with a code, in code order: (code, reading).
  std::vector<std::pair<std::uint64_t, std::size_t>> coded_;
};

namespace history_record {

struct Reader {
  std::string_view in;
  std::size_t at = 0;
  bool ok = true;

  bool More() const { return ok && at < in.size(); }
  std::uint64_t Unsigned() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= in.size())
        break;
      const auto byte = static_cast<unsigned char>(in[at++]);
      v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0)
        return v;
    }
    ok = false;
    return 0;
  }
  std::int64_t Signed() {
    const std::uint64_t u = Unsigned();
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
  }
};

inline double FromHundredths(std::int64_t v) { return static_cast<double>(v) / HistoryScale; }
// A direction's vector sums in millionths: hundredths of a single unit
// vector would move its angle by up to half a degree.
inline constexpr double VectorScale = 1e6;
inline double FromVector(std::int64_t v) { return static_cast<double>(v) / VectorScale; }

} // namespace history_record

template <typename Wants, typename Each>
bool HistoryCodes::ForEachValue(std::string_view record, std::uint64_t lastCode, Wants&& wants, Each&& each) const {
  history_record::Reader in{record};
  std::uint64_t next = 0;
  while (in.More()) {
    const std::uint64_t code = next + in.Unsigned();
    if (code > lastCode)
      break;
    const std::int64_t v = in.Signed();
    if (!in.ok)
      break;
    next = code + 1;
    if (const std::size_t r = ReadingOf(code); r < MetricReadingCount && wants(r))
      each(r, history_record::FromHundredths(v));
  }
  return in.ok;
}

template <typename Wants>
bool HistoryCodes::DecodeValues(std::string_view record, std::uint64_t lastCode, Wants&& wants, MetricValues& values,
                                std::vector<std::size_t>& set) const {
  for (std::size_t r : set)
    values[r].reset();
  set.clear();
  return ForEachValue(record, lastCode, wants, [&](std::size_t r, double v) {
    values[r] = v;
    set.push_back(r);
  });
}

template <typename Wants, typename Each>
bool HistoryCodes::ForEachSummary(std::string_view record, std::int64_t lastTime, std::uint64_t lastCode, Wants&& wants,
                                  Each&& each) const {
  using history_record::FromHundredths;
  using history_record::FromVector;
  history_record::Reader in{record};
  std::uint64_t next = 0;
  while (in.More()) {
    const std::uint64_t head = in.Unsigned();
    const std::uint64_t code = next + (head >> 2);
    if (code > lastCode)
      break;
    const auto count = static_cast<std::int64_t>(in.Unsigned());
    const std::int64_t min = in.Signed();
    std::int64_t max = min, sum = min * count, last = min;
    if (head & 2) {
      max = min + in.Signed();
      sum = min * count + in.Signed();
      last = min + in.Signed();
    }
    std::int64_t vector[4] = {0, 0, 0, 0};
    std::int64_t vectorCount = 0;
    if (head & 1) {
      for (std::int64_t& v : vector)
        v = in.Signed();
      vectorCount = static_cast<std::int64_t>(in.Unsigned());
    }
    if (!in.ok || count <= 0)
      return false;
    next = code + 1;
    const std::size_t r = ReadingOf(code);
    if (r >= MetricReadingCount || !wants(r))
      continue;
    ReadingSummary s;
    s.count = count;
    s.min = FromHundredths(min);
    s.max = FromHundredths(max);
    s.sum = sum;
    s.last = FromHundredths(last);
    s.lastTime = lastTime;
    if (head & 1) {
      s.vector.x = FromVector(vector[0]);
      s.vector.y = FromVector(vector[1]);
      s.vector.ux = FromVector(vector[2]);
      s.vector.uy = FromVector(vector[3]);
      s.vector.count = vectorCount;
    }
    each(r, s);
  }
  return in.ok;
}

} // namespace processing
