// Corrections and checks over the whole processing of uploads: the input is
// a random [Calibrate] and [Quality] (lines "C key=value" and "Q key=value")
// up to a blank line, then one station query a line, each read as the
// program reads it (an Ecowitt form's Weather Underground names and computed
// values added), its pairs corrected and checked at an upload time of the
// input's choosing, and its readings then read from them as every consumer
// reads them. Beyond crashes and undefined behaviour it
// checks what must hold for any settings and any upload:
// - every value that comes out is absent, or finite and inside its range;
// - every value left out is absent from what comes out, and named once;
// - every refused entry gives one line in the one form, naming it as written;
// - without any entry of its own a reading that is inside its range comes
//   out exactly as it came in;
// - the lines about left-out values are at most one per reading an hour.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PropertyFailure.h"
#include "processing/EcowittForm.h"
#include "processing/QualityCheck.h"
#include "processing/QueryParser.h"
#include "processing/Readings.h"
#include "processing/UploadQuality.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view input) {
  FailOnText("quality check", what, std::wstring(input.begin(), input.end()));
}

bool InRange(const processing::ReadingRule& rule, double v) {
  return std::isfinite(v) && !(rule.lowest && v < *rule.lowest) && !(rule.highest && v > *rule.highest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t blank = input.find("\n\n");
  const std::string_view settings = input.substr(0, blank);
  const std::string_view uploads = blank == std::string_view::npos ? std::string_view() : input.substr(blank + 2);

  std::vector<processing::SettingEntry> calibrate, quality;
  std::size_t at = 0;
  while (at < settings.size()) {
    std::size_t end = settings.find('\n', at);
    if (end == std::string_view::npos)
      end = settings.size();
    const std::string_view line = settings.substr(at, end - at);
    at = end + 1;
    if (line.size() < 2 || line[1] != ' ')
      continue;
    const std::size_t equals = line.find('=', 2);
    if (equals == std::string_view::npos)
      continue;
    processing::SettingEntry entry{std::string(line.substr(2, equals - 2)), std::string(line.substr(equals + 1))};
    (line[0] == 'C' ? calibrate : quality).push_back(std::move(entry));
  }

  const std::span<const processing::CheckedReading> table = processing::QualityTable();
  std::vector<std::string> lines;
  processing::QualityRules rules = processing::ReadQualityRules(table, calibrate, quality, lines);
  for (const std::string& line : lines)
    if (!line.starts_with("Vantrel: [") || !line.ends_with("; ignored"))
      Fail("a refused entry's line is not in its form", input);
  if (lines.size() > calibrate.size() + quality.size())
    Fail("more lines than entries", input);

  // Which readings have an entry of their own in either section.
  std::vector<bool> touched(table.size(), false);
  for (const auto* section : {&calibrate, &quality})
    for (const processing::SettingEntry& entry : *section)
      for (std::size_t i = 0; i < table.size(); ++i)
        if (entry.key.starts_with(table[i].name))
          touched[i] = true;

  processing::UploadQuality check(rules);
  processing::LeftOutNotices notices(table, check.Rules());
  std::map<std::size_t, std::int64_t> lastLine;
  std::int64_t time = 1715947389;
  at = 0;
  while (at < uploads.size()) {
    std::size_t end = uploads.find('\n', at);
    if (end == std::string_view::npos)
      end = uploads.size();
    const std::string_view query = uploads.substr(at, end - at);
    at = end + 1;
    // The first byte moves the clock on by up to 15 minutes, backwards now and then.
    if (!query.empty())
      time += (static_cast<unsigned char>(query[0]) - 16) * 4;
    const std::wstring text(query.begin(), query.end());
    processing::RawReadings readings = processing::ParsePairs(text).readings;
    processing::AddWeatherUndergroundNames(readings);
    const processing::ReadingValues sent = processing::AllReadingValues(readings);
    std::vector<processing::LeftOutReading> leftOut;
    check.Apply(readings, time, "KX1", leftOut);
    const processing::ReadingValues values = processing::AllReadingValues(readings);

    for (std::size_t i = 0; i < values.size(); ++i) {
      const processing::ReadingRule& rule = check.Rules().readings[i];
      if (values[i] && !InRange(rule, *values[i]))
        Fail("a value came out outside its range", input);
      // A value computed from corrected inputs changes with them.
      if (!touched[i] && !table[i].derived && sent[i] && InRange(rule, *sent[i]) && values[i] != sent[i])
        Fail("a reading without an entry was changed", input);
    }
    std::vector<bool> named(values.size(), false);
    for (const processing::LeftOutReading& entry : leftOut) {
      if (entry.reading >= values.size() || values[entry.reading] || named[entry.reading])
        Fail("a left-out value is not absent, or named twice", input);
      named[entry.reading] = true;
      if (notices.Note(entry)) {
        const auto last = lastLine.find(entry.reading);
        if (last != lastLine.end() && time >= last->second && time - last->second < 3600)
          Fail("two lines about one reading within the hour", input);
        lastLine[entry.reading] = time;
      }
    }
  }
  return 0;
}
