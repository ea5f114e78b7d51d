#pragma once
// The weather networks, each in its own protocol: one sink per service
// whose section is configured ([Wunderground], [Windy], [PWSweather],
// [WOW], [AWEKAS], [CWOP], [Weathercloud], [OpenWeatherMap]). Each keeps
// its own schedule (processing::ServiceSchedule): at most one upload every
// Interval seconds, one request in flight, the newest readings winning, a
// request without an answer given up after 10 s. Submit only takes the
// upload and returns; everything else happens on the event loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outbound/UploadSink.h"
#include "processing/ServiceSettings.h"
#include "processing/ServiceStatus.h"
#include "processing/StartSettings.h"

namespace outbound {

using ServiceState = processing::ServiceState;

class ServiceSinks {
public:
  virtual ~ServiceSinks() = default;
  virtual std::vector<ServiceState> States() const = 0;
};

// Where the rain of the last hour and 24 hours starts from. With the
// history on, a station's first upload since start has the store's uploads
// of that station over the last day read on a thread of its own, and the
// windows go on from them; the upload waits for them a few seconds at most
// (the station's reply never does). Without, they start empty.
struct ServiceHistory {
  // The store's file, asked at a station's first upload; none when the
  // history is off.
  std::function<std::string()> path;
  // As the history names an Ecowitt station ([Ecowitt] StationId).
  std::wstring ecowittStationId;
};

// The lines about the sections (skipped ones, raised intervals) go to
// standard error once. Empty when no service is configured.
std::vector<std::unique_ptr<UploadSink>> MakeServiceSinks(const processing::StationEntries& station,
                                                          const processing::ServicesEntries& services,
                                                          std::shared_ptr<const ServiceSinks>* states = nullptr,
                                                          const ServiceHistory& history = {});

// The same from a setup already made, for tests.
std::vector<std::unique_ptr<UploadSink>> MakeServiceSinks(const processing::ServiceSetup& setup,
                                                          std::shared_ptr<const ServiceSinks>* states = nullptr,
                                                          const ServiceHistory& history = {});

} // namespace outbound
