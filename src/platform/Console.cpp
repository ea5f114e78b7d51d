#include "platform/Console.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

#include "platform/QtStrings.h"

namespace platform {

void PrintError(const std::wstring& line) {
  // UTF-8, the encoding of every terminal the receiver runs in on Linux,
  // so the Catalan and Spanish texts show as written.
  QByteArray bytes = ToQString(line).toUtf8();
  bytes.append('\n');
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

} // namespace platform
