#include "platform/Console.h"

#include <cstdio>
#include <string>

#include "processing/TextCodec.h"

namespace platform {

void PrintError(const std::wstring& line) {
  // UTF-8, the encoding of every terminal the receiver runs in on Linux,
  // so the Catalan and Spanish texts show as written.
  std::string bytes = processing::WideToUtf8(line);
  bytes.push_back('\n');
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

} // namespace platform
