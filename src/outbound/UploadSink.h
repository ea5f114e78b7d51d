#pragma once
// Outbound integrations: places an upload is passed on to after the station
// has had its reply (internet weather services, an MQTT broker). None is
// configured by default, and then nothing of this layer runs.
//
// Submit is called on the GUI thread once per upload and must return at
// once: a sink queues, sends in the background of the event loop and never
// waits on the network, so a slow or dead peer cannot hold up the station.

#include <cstddef>
#include <cstdint>
#include <string>

#include <vector>

#include "processing/Dictionary.h"
#include "processing/QualityCheck.h"

namespace outbound {

struct Upload {
  // The request's query exactly as the station sent it (the bytes after the
  // first '?' up to the next space); empty when the request carried none.
  std::string query;
  // Its pairs, as the files were made from them.
  processing::RawReadings readings;
  // The receiver's clock reading for this upload, seconds since 1970 UTC.
  std::int64_t receivedAt = 0;
  // The size of the station's request, head and body, in bytes.
  std::size_t requestBytes = 0;
  // The readings the checks left out of |readings| (out of range, or held
  // back as a spike), with their values; empty before the checks ran.
  std::vector<processing::LeftOutReading> leftOut;
};

class UploadSink {
public:
  virtual ~UploadSink() = default;
  virtual void Submit(const Upload& upload) = 0;
};

} // namespace outbound
