#pragma once
// Forwarding: every upload that carries a query goes on to the internet
// services named in the settings ([Forward] Targets), after the station has
// had its reply; one in Ecowitt form (a PASSKEY, no ID) does not. With no
// target nothing of this exists.

#include <memory>
#include <string>

#include "outbound/UploadSink.h"
#include "processing/StartSettings.h"

namespace outbound {

// From [Forward] (processing::ForwardEntries): entries that are not usable
// targets are reported once on standard error. Returns nullptr when no
// target is left; Verbose=1 adds a line per forward.
std::unique_ptr<UploadSink> MakeForwarder(const processing::ForwardEntries& settings);

// The same from a Targets text, for tests and callers with their own source.
std::unique_ptr<UploadSink> MakeForwarder(const std::wstring& targets, bool verbose);

} // namespace outbound
