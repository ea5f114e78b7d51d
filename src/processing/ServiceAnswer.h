#pragma once
// How each weather network says yes, no and "not so often". A complete
// answer (processing::HttpAnswerReader) becomes one verdict; the rules are
// each service's own, so they are kept apart from forwarding's one rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace processing {

enum class ServiceAnswerRule {
  // Weather Underground and PWSweather: a 200 whose text says "success";
  // a text starting "ERROR" or "INVALID..." is a refusal.
  SuccessWord,
  // Windy, WOW and Weathercloud: the status says it: 200 taken, 409 (the
  // same observation again) taken as well, 401 and 403 refusals.
  Status,
  // AWEKAS (asked for output=json): its JSON "status", "authentication"
  // and "minuploadtime".
  Awekas,
  // OpenWeatherMap's measurements: 204 (any 2xx) taken.
  NoContent,
};

struct ServiceAnswer {
  int status = 0;
  std::string reasonPhrase;
  std::optional<std::string> retryAfter; // the field's value
  std::string body;                      // its start
};

struct ServiceVerdict {
  enum class Outcome {
    Taken,
    Refused,     // the service said no: a failure line
    RateLimited, // "not yet": no failure line, only a Verbose one
    Failed,      // anything else that is not a yes
  };
  Outcome outcome = Outcome::Failed;
  std::wstring reason;                   // for everything but Taken
  // No request to this service before this many seconds from now: a 429's
  // Retry-After or JSON retry_after, or AWEKAS's minuploadtime.
  std::optional<std::int64_t> waitSeconds;
};

ServiceVerdict JudgeServiceAnswer(ServiceAnswerRule rule, const ServiceAnswer& answer);

// Retry-After as delta-seconds ("120"); nothing for the HTTP-date form or
// anything else (RFC 9110, 10.2.3: "Retry-After = HTTP-date / delay-seconds").
std::optional<std::int64_t> RetryAfterSeconds(std::string_view value);

// The whole non-negative number a flat JSON object gives |key| ("retry_after":
// 30, "minuploadtime": "300"), or nothing. Reads |json| only within its size.
std::optional<std::int64_t> JsonWholeNumber(std::string_view json, std::string_view key);

} // namespace processing
