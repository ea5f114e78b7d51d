// Request gathering, fed as a station's TCP segments come: the same bytes
// in pieces the fuzzer chooses must give the same requests as the bytes
// gathered whole, and together the requests are the bytes, nothing lost,
// nothing twice.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "processing/RequestGatherer.h"

namespace {

using processing::RequestGatherer;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "request gathering property failed: %s\n", what);
  std::abort();
}

// As the station link does after each receive: every complete request.
void TakeComplete(RequestGatherer& gatherer, std::vector<std::string>& requests) {
  while (std::optional<std::string> request = gatherer.TakeRequest())
    requests.push_back(std::move(*request));
}

// As the station link does when the station goes quiet or closes: the
// complete requests, then whatever is left, in bounded pieces.
void TakeAll(RequestGatherer& gatherer, std::vector<std::string>& requests) {
  while (true) {
    std::optional<std::string> request = gatherer.TakeRequest();
    if (!request && gatherer.HasPending())
      request = gatherer.TakeRest();
    if (!request)
      break;
    requests.push_back(std::move(*request));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // The cut points come from the end of the input, the stream is the rest,
  // so a plain request file is a good seed as it stands.
  const std::size_t pieceCount = provider.ConsumeIntegralInRange<std::size_t>(1, 32);
  std::vector<std::size_t> pieceSizes;
  for (std::size_t i = 1; i < pieceCount; ++i)
    pieceSizes.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, RequestGatherer::MaxRequestBytes + 4096));
  // Now and then a run of one byte somewhere in the stream, long enough to
  // pass the 16 KB bound on a request: small inputs reach it this way.
  const std::size_t fillerLength =
      provider.ConsumeBool() ? provider.ConsumeIntegralInRange<std::size_t>(0, RequestGatherer::MaxRequestBytes + 4096)
                             : 0;
  const char fillerByte = provider.ConsumeIntegral<char>();
  const std::size_t fillerAt = provider.ConsumeIntegral<std::uint16_t>();
  std::string stream = provider.ConsumeRemainingBytesAsString();
  stream.insert(std::min(fillerAt, stream.size()), fillerLength, fillerByte);

  std::vector<std::string> whole;
  {
    RequestGatherer gatherer;
    gatherer.Append(stream);
    TakeComplete(gatherer, whole);
    TakeAll(gatherer, whole);
    if (gatherer.HasPending())
      Fail("bytes left after everything was taken");
  }

  std::vector<std::string> pieces;
  {
    RequestGatherer gatherer;
    std::string_view rest = stream;
    for (const std::size_t pieceSize : pieceSizes) {
      const std::string_view piece = rest.substr(0, pieceSize);
      rest.remove_prefix(piece.size());
      gatherer.Append(piece);
      TakeComplete(gatherer, pieces);
    }
    gatherer.Append(rest);
    TakeComplete(gatherer, pieces);
    TakeAll(gatherer, pieces);
  }

  if (pieces != whole)
    Fail("the requests gathered from pieces differ from those gathered whole");
  std::string joined;
  for (const std::string& request : whole) {
    if (request.empty())
      Fail("an empty request");
    if (request.size() > RequestGatherer::MaxRequestBytes)
      Fail("a request beyond the bound");
    joined += request;
  }
  if (joined != stream)
    Fail("the requests together are not the bytes received");
  return 0;
}
