#include "app/PageHistory.h"

#include <memory>
#include <string>
#include <utility>

#include "outbound/HistoryRecorder.h"
#include "outbound/HistoryStore.h"

namespace {

// A reader never waits long for the recorder's commits: in WAL mode reads
// do not wait at all, and a store being set up answers again in a moment.
constexpr int BusyTimeoutMs = 200;

class StoreHistory : public web::HistorySource {
public:
  StoreHistory(std::string path, processing::ClimateOptions climate)
      : path_(std::move(path)), climate_(std::move(climate)) {}

  bool Query(const processing::HistoryQuery& query, processing::HistoryResult& result, std::string& error) override {
    return Open(error) && store_->Query(query, result, error);
  }

  bool Csv(const processing::HistoryQuery& range, std::int64_t step, std::string& csv, std::string& error) override {
    if (!Open(error))
      return false;
    outbound::HistoryExport options;
    options.from = range.from;
    options.to = range.to;
    options.step = step;
    options.station = range.station;
    return store_->Export(options, csv, error);
  }

  bool Stations(std::vector<std::pair<std::string, std::int64_t>>& stations, std::string& error) override {
    return Open(error) && store_->Stations(stations, error);
  }

  bool ClimateRows(const std::string& station, std::int64_t from, std::int64_t to,
                   const std::function<void(const processing::ClimateRow&)>& each, std::string& error) override {
    return Open(error) && store_->ClimateRows(station, from, to, each, error);
  }

  bool LatestStation(std::string& station, bool& found, std::string& error) override {
    return Open(error) && store_->LatestStation(station, found, error);
  }

  bool ClimateHours(const std::string& station, std::vector<std::int64_t>& hours, std::string& error) override {
    return Open(error) && store_->ClimateHours(station, hours, error);
  }

  processing::ClimateOptions Climate() const override { return climate_; }
  processing::ClimateRecordsCache* RecordsCache() override { return &records_; }

  bool LeftOut(std::int64_t from, std::int64_t to, const std::optional<std::string>& station, std::size_t limit,
               std::vector<processing::LeftOutReading>& entries, bool& more, std::string& error) override {
    return Open(error) && store_->LeftOut(from, to, station, limit, entries, more, error);
  }

private:
  bool Open(std::string& error) {
    if (!store_)
      store_ = outbound::HistoryStore::Open(path_, error, nullptr, BusyTimeoutMs);
    return store_ != nullptr;
  }

  std::string path_;
  std::unique_ptr<outbound::HistoryStore> store_;
  processing::ClimateOptions climate_;
  processing::ClimateRecordsCache records_;
};

} // namespace

web::HistorySourceFactory MakePageHistory(const processing::HistoryEntries& settings,
                                          std::function<std::optional<int>()> fallbackPort,
                                          processing::ClimateOptions climate) {
  if (!settings.enabled)
    return nullptr;
  return [fallbackPort = std::move(fallbackPort), climate]() -> std::unique_ptr<web::HistorySource> {
    return std::make_unique<StoreHistory>(outbound::HistoryStorePath(fallbackPort()), climate);
  };
}
