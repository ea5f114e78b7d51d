#pragma once
// The page's view of the history store: the store's file, read through a
// connection of the page's own on the page's worker thread.

#include <functional>
#include <optional>

#include "processing/ClimateRecords.h"
#include "processing/StartSettings.h"
#include "web/HistorySource.h"

// Null when the history is off ([History] Enabled=0). |fallbackPort| is
// asked once, on the GUI thread, at the page's first history request: the
// port the receiver fell back to, as the recorder names the file after it.
web::HistorySourceFactory MakePageHistory(const processing::HistoryEntries& settings,
                                          std::function<std::optional<int>()> fallbackPort,
                                          processing::ClimateOptions climate = {});
