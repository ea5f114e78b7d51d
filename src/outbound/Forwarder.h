#pragma once
// Forwarding: every upload that carries a query goes on to the internet
// services named in the settings ([Forward] Targets), after the station has
// had its reply; one in Ecowitt form (a PASSKEY, no ID) does not. With no
// target nothing of this exists.

#include <memory>
#include <string>

#include "outbound/UploadSink.h"

namespace outbound {

// The settings entries of forwarding.
inline constexpr const wchar_t* ForwardSection = L"Forward";
inline constexpr const wchar_t* ForwardTargetsEntry = L"Targets";
inline constexpr const wchar_t* ForwardVerboseEntry = L"Verbose";

// Reads [Forward] from the settings store. Entries that are not usable
// targets are reported once on standard error. Returns nullptr when no
// target is left; |verbose| (or Verbose=1) adds a line per forward.
std::unique_ptr<UploadSink> MakeForwarder(bool verbose = false);

// The same from a Targets text, for tests and callers with their own source.
std::unique_ptr<UploadSink> MakeForwarder(const std::wstring& targets, bool verbose);

} // namespace outbound
