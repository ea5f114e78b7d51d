#pragma once
// Helpers for the processing tests: a fixed local time zone, an in-memory
// file system behind processing::FileOpener, and the station fixtures.

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "processing/OutputFiles.h"

namespace processingtest {

// Sets TZ for the lifetime of the object. POSIX zone strings need no zone
// database, so the tests run the same on any machine whose C library
// honours their rules (see CentralEuropeRulesHonoured).
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ"))
      saved_ = old;
    Set(zone);
  }
  ~ScopedTimeZone() { Set(saved_ ? saved_->c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  // Null removes the variable.
  static void Set(const char* zone) {
#ifdef _WIN32
    // Windows' C runtime has no setenv; an empty value removes the variable.
    ::_putenv_s("TZ", zone != nullptr ? zone : "");
    ::_tzset();
#else
    if (zone != nullptr)
      ::setenv("TZ", zone, 1);
    else
      ::unsetenv("TZ");
    ::tzset();
#endif
  }

  std::optional<std::string> saved_;
};

// Central European time with summer time.
inline constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// 17 May 2024 14:03:09 in CentralEurope (12:03:09 UTC).
inline constexpr std::int64_t WorkedExampleTime = 1715947389;
// Two hours east of UTC all year: the worked example's local time without
// summer-time rules. Windows' C runtime honours a rule string only partly: it
// reads zone names of three letters, ignores the dates after the comma
// (summer time runs on the US dates) and loses summer time altogether once
// TZ has been unset and set again. So tests of texts and layouts use this
// zone, and only the test of the rules themselves uses CentralEurope.
inline constexpr const char* WorkedExampleZone = "CES-2";

// Whether the C library applies CentralEurope's rules: winter time on
// 1 January, summer time from 01:00 UTC on 31 March 2024 and in May.
inline bool CentralEuropeRulesHonoured() {
  ScopedTimeZone zone(CentralEurope);
  const auto hour = [](std::time_t clock) {
    const std::tm* local = std::localtime(&clock);
    return local == nullptr ? -1 : local->tm_hour;
  };
  return hour(1704085199) == 5 && hour(1711846799) == 1 && hour(1711846800) == 3 &&
         hour(static_cast<std::time_t>(WorkedExampleTime)) == 14;
}

// Sets LC_ALL to the first of |names| the C library has, for the lifetime of
// the object. Locale names differ between C libraries: "de_DE.UTF-8" on
// glibc is "German_Germany.1252" on Windows' runtime.
class ScopedLocale {
public:
  explicit ScopedLocale(std::initializer_list<const char*> names) {
    if (const char* current = std::setlocale(LC_ALL, nullptr))
      saved_ = current;
    for (const char* name : names) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        name_ = name;
        return;
      }
    }
  }
  ~ScopedLocale() {
    if (!name_.empty())
      std::setlocale(LC_ALL, saved_.c_str());
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // False when the C library has none of the names.
  bool Active() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }

private:
  std::string saved_ = "C";
  std::string name_;
};

// A German locale, whose decimal separator is a comma.
inline constexpr std::initializer_list<const char*> GermanLocales = {"de_DE.UTF-8", "de_DE.utf8",
                                                                     "German_Germany.1252"};
inline constexpr const char* GermanLocaleHint =
    "no German locale is installed (on Debian: enable de_DE.UTF-8 in /etc/locale.gen and run locale-gen)";

// Files as a reader would see them. A Replace file gets its new content only
// when it is closed after successful writes; an Append file gets what was
// written when it is closed. Every call is recorded in |events| so tests can
// check the order of opens, writes and closes.
class MemoryFiles : public processing::FileOpener {
public:
  std::map<std::wstring, std::wstring> contents;
  std::vector<std::wstring> events;
  std::vector<std::pair<std::wstring, std::wstring>> reports;
  std::set<std::wstring> failOpen;
  std::set<std::wstring> failWrite;
  std::set<std::wstring> failClose;

  std::unique_ptr<processing::TextSink> Open(const std::wstring& path, processing::OpenMode mode,
                                             std::wstring& error) override {
    events.push_back(L"open " + path);
    if (failOpen.count(path) != 0) {
      error = L"no such folder";
      return nullptr;
    }
    return std::make_unique<Sink>(*this, path, mode);
  }

  void ReportFailure(const std::wstring& path, const std::wstring& why) override {
    events.push_back(L"report " + path);
    reports.emplace_back(path, why);
  }

  std::wstring Content(const std::wstring& path) const {
    const auto found = contents.find(path);
    return found == contents.end() ? std::wstring() : found->second;
  }

  bool Exists(const std::wstring& path) const { return contents.count(path) != 0; }

private:
  class Sink : public processing::TextSink {
  public:
    Sink(MemoryFiles& files, std::wstring path, processing::OpenMode mode)
        : files_(files), path_(std::move(path)), mode_(mode) {}
    ~Sink() override {
      if (!closed_)
        files_.events.push_back(L"abandon " + path_);
    }
    bool Write(const std::wstring& text) override {
      files_.events.push_back(L"write " + path_);
      if (files_.failWrite.count(path_) != 0) {
        failed_ = true;
        error_ = L"disk full";
        return false;
      }
      pending_ += text;
      return true;
    }
    bool Close() override {
      files_.events.push_back(L"close " + path_);
      closed_ = true;
      if (failed_)
        return false;
      if (files_.failClose.count(path_) != 0) {
        error_ = L"rename failed";
        return false;
      }
      if (mode_ == processing::OpenMode::Replace)
        files_.contents[path_] = pending_;
      else
        files_.contents[path_] += pending_;
      return true;
    }
    std::wstring ErrorText() const override { return error_; }

  private:
    MemoryFiles& files_;
    std::wstring path_;
    processing::OpenMode mode_;
    std::wstring pending_;
    std::wstring error_;
    bool failed_ = false;
    bool closed_ = false;
  };
};

// A request from tests/data, widened one byte to one character as the
// station link does.
inline std::wstring StationRequest(const std::string& name) {
  std::ifstream in(std::string(VANTREL_TEST_DATA) + "/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::wstring text;
  for (const char c : bytes)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

// An upload whose request line carries |query|.
inline std::wstring UploadWithQuery(const std::wstring& query) {
  return L"GET /weatherstation/updateweatherstation.php?" + query + L" HTTP/1.1\r\nHost: x\r\n\r\n";
}

} // namespace processingtest
