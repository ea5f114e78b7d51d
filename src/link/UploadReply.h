#pragma once
// The fixed answer every upload gets: 86 bytes of text and a zero byte, all
// 87 sent. Stations only look for the status line; the rest, odd spacing
// and leading line feed included, is what they have always been sent.

#include <cstddef>

namespace stationlink {

inline constexpr char UploadReply[] =
    "\nHTTP/1.1 200 OK\nServer: Brindlecove\nContent - Type: text / html\n\nProcesado correcto\n\n";
inline constexpr std::size_t UploadReplyLength = sizeof UploadReply; // the terminating zero included
static_assert(UploadReplyLength == 87);

} // namespace stationlink
