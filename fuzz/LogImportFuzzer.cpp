// The log reader, fed a log as a file read in pieces of any size: the same
// bytes in pieces the fuzzer chooses must give the same uploads as the
// bytes read whole, never a line kept beyond its limit, and every readable
// upload a time and readings a store can take. The [Ecowitt] StationId
// setting may rename a station, never change what else an upload holds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "processing/LogImport.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "log reading property failed: %s\n", what);
  std::abort();
}

bool Same(const processing::LoggedUpload& a, const processing::LoggedUpload& b) {
  return a.readable == b.readable && a.row.time == b.row.time && a.row.station == b.row.station &&
         a.row.values == b.row.values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t pieceSeed = provider.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::string log = provider.ConsumeRemainingBytesAsString();

  std::vector<processing::LoggedUpload> whole;
  {
    processing::LogReader reader;
    reader.Feed(log, whole);
    reader.Finish(whole);
  }
  std::vector<processing::LoggedUpload> pieces;
  {
    processing::LogReader reader;
    std::size_t piece = pieceSeed;
    for (std::size_t at = 0; at < log.size(); at += piece, piece = piece * 7 % 4093 + 1)
      reader.Feed(std::string_view(log).substr(at, piece), pieces);
    reader.Finish(pieces);
  }
  std::vector<processing::LoggedUpload> named;
  {
    processing::LogReader reader(L"garden");
    reader.Feed(log, named);
    reader.Finish(named);
  }
  if (whole.size() != pieces.size())
    Fail("pieces gave another number of uploads");
  if (whole.size() != named.size())
    Fail("the station setting gave another number of uploads");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (!Same(whole[i], pieces[i]))
      Fail("pieces gave another upload");
    if (named[i].readable != whole[i].readable || named[i].row.time != whole[i].row.time ||
        named[i].row.values != whole[i].row.values)
      Fail("the station setting changed more than the station");
    if (!whole[i].readable)
      continue;
    if (whole[i].row.station.size() > 64)
      Fail("station longer than 64 bytes");
    for (const auto& v : whole[i].row.values)
      if (v && (!std::isfinite(*v) || std::fabs(*v) > 1e12))
        Fail("a reading the store cannot keep");
  }
  return 0;
}
