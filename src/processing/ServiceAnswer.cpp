#include "processing/ServiceAnswer.h"

#include <algorithm>

#include "processing/AsciiCase.h"
#include "processing/HttpText.h"

namespace processing {

namespace {

// Longest wait any answer may impose: a day. A service that asks for more
// (or a garbled number) must not silence an upload for ever.
constexpr std::int64_t MaxWaitSeconds = 86400;


std::string_view FirstLine(std::string_view body) {
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n' || body.front() == ' ' || body.front() == '\t'))
    body.remove_prefix(1);
  body = body.substr(0, body.find('\n'));
  while (!body.empty() && (body.back() == '\r' || body.back() == ' ' || body.back() == '\t'))
    body.remove_suffix(1);
  return body;
}

std::wstring StatusText(const ServiceAnswer& a) {
  std::wstring why = L"HTTP " + std::to_wstring(a.status);
  if (!a.reasonPhrase.empty())
    why += L" " + PrintableHttpText(a.reasonPhrase, 80);
  return why;
}

ServiceVerdict Verdict(ServiceVerdict::Outcome outcome, std::wstring reason = {},
                       std::optional<std::int64_t> wait = std::nullopt) {
  ServiceVerdict v;
  v.outcome = outcome;
  v.reason = std::move(reason);
  v.waitSeconds = wait;
  return v;
}

std::optional<std::int64_t> Capped(std::optional<std::int64_t> seconds) {
  if (!seconds)
    return std::nullopt;
  return std::min(*seconds, MaxWaitSeconds);
}

} // namespace

std::optional<std::int64_t> RetryAfterSeconds(std::string_view value) {
  if (value.empty() || value.size() > 12)
    return std::nullopt;
  std::int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9')
      return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return Capped(n);
}

std::optional<std::int64_t> JsonWholeNumber(std::string_view json, std::string_view key) {
  // A flat scan is enough for the services' short answers: find "key",
  // then a colon, then a number or a quoted number.
  const std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t at = json.find(quoted);
  while (at != std::string_view::npos) {
    std::size_t i = at + quoted.size();
    while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n'))
      ++i;
    if (i < json.size() && json[i] == ':') {
      ++i;
      while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n'))
        ++i;
      const bool inQuotes = i < json.size() && json[i] == '"';
      if (inQuotes)
        ++i;
      std::size_t digits = 0;
      std::int64_t n = 0;
      while (i < json.size() && json[i] >= '0' && json[i] <= '9' && digits < 12) {
        n = n * 10 + (json[i] - '0');
        ++i;
        ++digits;
      }
      if (digits > 0 && (i >= json.size() || json[i] < '0' || json[i] > '9') &&
          (!inQuotes || (i < json.size() && json[i] == '"')))
        return Capped(n);
      return std::nullopt;
    }
    at = json.find(quoted, at + 1);
  }
  return std::nullopt;
}

ServiceVerdict JudgeServiceAnswer(ServiceAnswerRule rule, const ServiceAnswer& a) {
  using O = ServiceVerdict::Outcome;
  // 429 Too Many Requests (RFC 6585, 4) is the same for every service: a
  // wait, with Retry-After or a JSON retry_after when the answer has one.
  if (a.status == 429) {
    std::optional<std::int64_t> wait = a.retryAfter ? RetryAfterSeconds(*a.retryAfter) : std::nullopt;
    if (!wait)
      wait = JsonWholeNumber(a.body, "retry_after");
    return Verdict(O::RateLimited, L"HTTP 429, too soon" + (wait ? L": wait " + std::to_wstring(*wait) + L" s" : L""),
                   wait);
  }
  const std::string_view first = FirstLine(a.body);
  const std::string lower = AsciiLowered(first);
  switch (rule) {
  case ServiceAnswerRule::SuccessWord:
    // The upload protocol's answers: a text with "success" when taken,
    // "ERROR: ..." or "INVALIDPASSWORDID|Password or key and/or id are
    // incorrect" when not (the refusal words are looked for first, so
    // "ERROR: no success" is no success).
    if (a.status != 200)
      return Verdict(O::Failed, StatusText(a));
    if (lower.rfind("error", 0) == 0 || lower.rfind("invalid", 0) == 0 || lower.rfind("unauthorized", 0) == 0)
      return Verdict(O::Refused, L"the service refused the upload: " + PrintableHttpText(first, 120));
    if (AsciiLowered(a.body).find("success") != std::string::npos)
      return Verdict(O::Taken);
    return Verdict(O::Failed, L"the service did not say success: " + PrintableHttpText(first, 120));
  case ServiceAnswerRule::Status:
    if (a.status == 200 || a.status == 409)
      return Verdict(O::Taken);
    if (a.status == 401 || a.status == 403)
      return Verdict(O::Refused, StatusText(a) + L" (the station ID or key is wrong)");
    return Verdict(O::Failed, StatusText(a));
  case ServiceAnswerRule::Awekas: {
    // Asked with output=json, AWEKAS answers a flat object: "status" 2 when
    // the data was stored, 1 when part of it was, 0 when nothing was, with
    // "authentication" 0 for a failed login; "minuploadtime" is the least
    // interval in seconds it takes uploads at.
    const std::optional<std::int64_t> wait = JsonWholeNumber(a.body, "minuploadtime");
    if (a.status != 200)
      return Verdict(O::Failed, StatusText(a));
    const std::optional<std::int64_t> status = JsonWholeNumber(a.body, "status");
    if (!status)
      return Verdict(O::Failed, L"the answer has no status: " + PrintableHttpText(first, 120));
    if (*status == 1 || *status == 2)
      return Verdict(O::Taken, {}, wait);
    if (JsonWholeNumber(a.body, "authentication") == 0)
      return Verdict(O::Refused, L"the user name or password is wrong", wait);
    return Verdict(O::RateLimited, L"AWEKAS stored nothing (status " + std::to_wstring(*status) + L")", wait);
  }
  case ServiceAnswerRule::NoContent:
    if (a.status >= 200 && a.status <= 299)
      return Verdict(O::Taken);
    if (a.status == 401 || a.status == 403)
      return Verdict(O::Refused, StatusText(a) + L" (the API key is wrong)");
    return Verdict(O::Failed, StatusText(a));
  }
  return Verdict(O::Failed, StatusText(a));
}

} // namespace processing
