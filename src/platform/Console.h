#pragma once
#include <string>

namespace platform {

// Writes one line to standard error (encoded as UTF-8, a line feed added)
// and flushes it, so a user without a window still sees it.
void PrintError(const std::wstring& line);

} // namespace platform
