#pragma once
// InfluxDB: each upload's readings as one point, written in batches to a
// 1.x or 2.x server ([Influx]). Submit only queues; the batches go from a
// timer of their own over the platform's HTTP client, so the station never
// waits on the database. Without [Influx] Url nothing of this exists.

#include <memory>

#include "outbound/UploadSink.h"
#include "processing/InfluxQueue.h"
#include "processing/StartSettings.h"

namespace outbound {

// Null when Url is empty, or (with one line on standard error) when the
// section cannot be used. |ecowitt| names the station of an upload in
// Ecowitt form, as the history does.
std::unique_ptr<UploadSink> MakeInfluxWriter(const processing::InfluxEntries& settings,
                                             const processing::EcowittEntries& ecowitt,
                                             const processing::InfluxQueueLimits& limits = {});

} // namespace outbound
