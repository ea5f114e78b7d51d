#pragma once
// Which weather networks run, from their sections as read at start
// (StartSettings.h): a section runs when its credentials are set. One with
// some but not all of them, or one that is malformed (WOW's key is six
// digits, a CWOP station a call sign or a CW/DW/EW number, an address that
// is no http:// or https:// URL), is named once with the reason and
// skipped; one with none is simply not configured. An interval below the
// least the service allows is raised to it, with one line.

#include <cstdint>
#include <string>
#include <vector>

#include "processing/ForwardTargets.h"
#include "processing/ServiceAnswer.h"
#include "processing/ServiceRequests.h"
#include "processing/StartSettings.h"

namespace processing {

enum class ServiceKind { Wunderground, Windy, PWSweather, Wow, Awekas, Cwop, Weathercloud, OpenWeatherMap };

struct ServiceConfig {
  ServiceKind kind = ServiceKind::Wunderground;
  std::wstring name;   // the section's: "Windy"
  std::string account; // UTF-8: the station, site, user or id
  std::string key;     // UTF-8: the key or password; CWOP's passcode
  std::int64_t intervalSeconds = 0;
  ForwardTarget address; // CWOP: host and port only
  ServiceAnswerRule rule = ServiceAnswerRule::Status;
};

struct ServiceSetup {
  std::vector<ServiceConfig> services;
  StationPlace place;
  bool verbose = false;
  // For standard error, once at start.
  std::vector<std::wstring> lines;
};

ServiceSetup ConfigureServices(const StationEntries& station, const ServicesEntries& services);

// "host:port" (IPv6 in brackets); false when it is not one.
bool ParseHostPort(std::wstring_view text, std::string& host, int& port);

} // namespace processing
