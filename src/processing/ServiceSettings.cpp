#include "processing/ServiceSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "processing/AprsWeather.h"
#include "processing/TextCodec.h"

namespace processing {

namespace {

std::optional<double> Coordinate(const std::wstring& text, double limit) {
  if (text.empty())
    return std::nullopt;
  const std::optional<double> v = StrictNumber(text);
  if (!v || std::fabs(*v) > limit)
    return std::nullopt;
  return v;
}

struct Section {
  ServiceKind kind;
  const ServiceEntries* entries;
  const Setting* account;
  const Setting* key;
  const Setting* interval;
  const Setting* url;
  ServiceAnswerRule rule;
};

std::wstring Entry(const Setting& s) { return std::wstring(s.key) + L"="; }

bool SixDigits(const std::wstring& key) {
  if (key.size() != 6)
    return false;
  for (wchar_t c : key)
    if (c < L'0' || c > L'9')
      return false;
  return true;
}

} // namespace

bool ParseHostPort(std::wstring_view text, std::string& host, int& port) {
  const std::size_t colon = text.rfind(L':');
  if (colon == std::wstring_view::npos || colon == 0 || colon + 1 >= text.size() || colon + 6 < text.size())
    return false;
  std::wstring_view h = text.substr(0, colon);
  if (h.front() == L'[') {
    if (h.size() < 3 || h.back() != L']')
      return false;
    h = h.substr(1, h.size() - 2);
  } else if (h.find(L':') != std::wstring_view::npos) {
    return false;
  }
  int p = 0;
  for (wchar_t c : text.substr(colon + 1)) {
    if (c < L'0' || c > L'9')
      return false;
    p = p * 10 + (c - L'0');
  }
  for (wchar_t c : h)
    if (c <= L' ' || c == L'/' || c > 0x7e)
      return false;
  if (p < 1 || p > 65535)
    return false;
  host = WideToUtf8(h);
  port = p;
  return true;
}

ServiceSetup ConfigureServices(const StationEntries& station, const ServicesEntries& services) {
  namespace t = settings;
  ServiceSetup setup;
  setup.verbose = services.verbose;
  setup.place.name = WideToUtf8(station.name);
  setup.place.latitude = Coordinate(station.latitude, 90);
  setup.place.longitude = Coordinate(station.longitude, 180);
  setup.place.altitude = Coordinate(station.altitude, 20000);
  const std::wstring stationSection(t::StationLatitude.section);
  if (!station.latitude.empty() && !setup.place.latitude)
    setup.lines.push_back(stationSection + L": " + Entry(t::StationLatitude) + L" is not a latitude (-90 to 90)");
  if (!station.longitude.empty() && !setup.place.longitude)
    setup.lines.push_back(stationSection + L": " + Entry(t::StationLongitude) + L" is not a longitude (-180 to 180)");

  using R = ServiceAnswerRule;
  const Section sections[] = {
      {ServiceKind::Wunderground, &services.wunderground, &t::WundergroundStation, &t::WundergroundKey,
       &t::WundergroundInterval, &t::WundergroundUrl, R::SuccessWord},
      {ServiceKind::Windy, &services.windy, &t::WindyStation, &t::WindyPassword, &t::WindyInterval, &t::WindyUrl,
       R::Status},
      {ServiceKind::PWSweather, &services.pwsweather, &t::PwsweatherStation, &t::PwsweatherKey, &t::PwsweatherInterval,
       &t::PwsweatherUrl, R::SuccessWord},
      {ServiceKind::Wow, &services.wow, &t::WowSite, &t::WowKey, &t::WowInterval, &t::WowUrl, R::Status},
      {ServiceKind::Awekas, &services.awekas, &t::AwekasUser, &t::AwekasPassword, &t::AwekasInterval, &t::AwekasUrl,
       R::Awekas},
      {ServiceKind::Cwop, &services.cwop, &t::CwopStation, &t::CwopPasscode, &t::CwopInterval, &t::CwopServer,
       R::Status},
      {ServiceKind::Weathercloud, &services.weathercloud, &t::WeathercloudId, &t::WeathercloudKey,
       &t::WeathercloudInterval, &t::WeathercloudUrl, R::Status},
      {ServiceKind::OpenWeatherMap, &services.openWeatherMap, &t::OpenWeatherMapStation, &t::OpenWeatherMapKey,
       &t::OpenWeatherMapInterval, &t::OpenWeatherMapUrl, R::NoContent},
  };
  for (const Section& s : sections) {
    const ServiceEntries& e = *s.entries;
    const std::wstring name(s.account->section);
    const bool cwop = s.kind == ServiceKind::Cwop;
    // CWOP's passcode has a default (-1), so its station alone configures it.
    const bool hasKey = !e.key.empty() && !(cwop && e.key == s.key->text);
    if (e.account.empty() && !hasKey)
      continue;
    auto skip = [&setup, &name](const std::wstring& why) { setup.lines.push_back(name + L": " + why + L"; not used"); };
    if (e.account.empty()) {
      skip(Entry(*s.account) + L" is not set");
      continue;
    }
    if (e.key.empty()) {
      skip(Entry(*s.key) + L" is not set");
      continue;
    }
    if (s.kind == ServiceKind::Wow && !SixDigits(e.key)) {
      skip(Entry(*s.key) + L" is not the six-digit authentication PIN");
      continue;
    }
    ServiceConfig c;
    c.kind = s.kind;
    c.name = name;
    c.account = WideToUtf8(e.account);
    c.key = WideToUtf8(e.key);
    c.rule = s.rule;
    if (cwop) {
      std::string problem;
      if (!IsCwopStation(c.account, &problem)) {
        skip(Entry(*s.account) + L" is " + Utf8ToWide(problem));
        continue;
      }
      if (!setup.place.latitude || !setup.place.longitude) {
        skip(L"its weather report needs " + stationSection + L" " + Entry(t::StationLatitude) + L" and " +
             Entry(t::StationLongitude));
        continue;
      }
      if (!ParseHostPort(e.url, c.address.host, c.address.port)) {
        skip(Entry(*s.url) + L" is not host:port");
        continue;
      }
      c.address.name = e.url;
    } else {
      const ForwardTargetList list = ParseForwardTargets(e.url);
      if (list.targets.size() != 1) {
        skip(Entry(*s.url) + L" is not an http:// or https:// address");
        continue;
      }
      c.address = list.targets.front();
    }
    c.intervalSeconds = e.intervalSeconds;
    if (c.intervalSeconds < s.interval->lowest) {
      setup.lines.push_back(name + L": " + Entry(*s.interval) + std::to_wstring(e.intervalSeconds) +
                            L" is below the least the service allows; " + std::to_wstring(s.interval->lowest) +
                            L" s is used");
      c.intervalSeconds = s.interval->lowest;
    }
    setup.services.push_back(std::move(c));
  }
  return setup;
}

} // namespace processing
