#pragma once
// Gathers the bytes one station connection sends until they make one HTTP
// request, so that a request split over several TCP segments, or longer than
// one receive, becomes one upload with one reply.
//
// A request is complete when its head has ended with an empty line (CR LF
// CR LF, or LF LF) and the body its Content-Length declares has followed.
// A connection that sends more than MaxRequestBytes without completing a
// request gets those bytes handed over as one upload, so memory stays
// bounded. What follows a complete request stays pending for the next one.
// Standard library only, so the fuzz targets take it with the rest of the
// processing library.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace processing {

class RequestGatherer {
public:
  static constexpr std::size_t MaxRequestBytes = 16 * 1024;

  void Append(std::string_view bytes);
  bool HasPending() const { return !pending_.empty(); }

  // The next complete request (or MaxRequestBytes of an endless one), taken
  // out of the pending bytes; nothing while the request is still arriving.
  std::optional<std::string> TakeRequest();
  // Everything pending, at most MaxRequestBytes: for when the station has
  // gone quiet or closed its end in the middle of a request.
  std::string TakeRest();

private:
  // Length of the first complete request in pending_, or 0.
  std::size_t CompleteLength() const;

  std::string pending_;
};

// The upload text of a request: its bytes up to the first zero byte.
std::string_view UpToFirstZero(std::string_view bytes);

} // namespace processing
