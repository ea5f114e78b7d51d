#pragma once
// The receiver: the station's listener, the one connection it tracks, the
// refresh timer that ends that connection, the output files and the places
// each upload goes on to. It runs every upload from request to reply to
// sinks, asking an UploadSettingsSource for that upload's settings, and
// tells whoever shows it what it did through its signals. It needs no
// window: the dialog shows its signals, and without one nothing does.
//
// Everything runs on the GUI thread. The settings source and the slots of
// the signals may wait in nested event loops (message boxes); uploads and
// the refresh timer go on meanwhile, so the tracked connection may change
// under any of them, and the receiver checks it again after each.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/StationConnection.h"
#include "link/StationListener.h"
#include "outbound/UploadSink.h"
#include "processing/Dictionary.h"
#include "processing/QueryParser.h"
#include "receiver/TextFileOpener.h"
#include "receiver/UploadSettings.h"

namespace receiver {

class Receiver : public QObject {
  Q_OBJECT

public:
  explicit Receiver(UploadSettingsSource& settings);
  ~Receiver() override; // a connection still open is closed

  struct Started {
    // The port listened on, or the configured one when nothing listens.
    int port = 0;
    // The configured path, with the port suffix when another port served.
    std::wstring outputPath;
  };
  // Listens on |port| or the first free one of the nine after it, showing
  // the status on the way, and removes what interrupted saves left of the
  // output files. Once, at start.
  Started Start(int port, const std::wstring& outputPath);
  // The port listened on when the configured one was taken and a later one
  // served instead; empty otherwise. Whatever names a file after the port
  // asks this.
  std::optional<int> FallbackPort() const { return fallbackPort_; }

  // Where each processed upload goes after the station's reply (forwarding,
  // MQTT, the history, the page). Each gets every upload whose files were
  // made, also one whose connection went before it could be answered; one
  // stopped by a clock error goes nowhere.
  void AddSink(std::unique_ptr<outbound::UploadSink> sink);
  // When set, corrects and checks the pairs the record, the files and the
  // readings are made from (and the sinks then get), at the upload's time;
  // the lists keep what the station sent. Once, at start.
  using Correction = std::function<void(processing::RawReadings&, std::int64_t)>;
  void SetCorrection(Correction correct) { correct_ = std::move(correct); }

  // Ending: no new station is accepted...
  void StopAccepting();
  // ... and then the connection's unfinished request is taken as it stands
  // and answered, and the connection is closed.
  void Finish();

  bool HasConnection() const { return connection_ != nullptr; }
  // The countdown that ends the connection RefreshSeconds after the last
  // reply.
  QTimer& RefreshTimer() { return refreshTimer_; }

signals:
  // A new status line (also printed on standard error).
  void statusChanged(const std::wstring& text);
  // An upload's text as shown and logged (the station's credentials masked).
  void requestReceived(const std::wstring& shownText);
  // Its pairs, one "name = value" line each.
  void pairsParsed(const std::vector<std::wstring>& lines);
  // Its readings, once its files are written and before they are closed.
  void readingsReady(const processing::RawReadings& readings);
  // The upload is handled; its reply goes out next.
  void uploadHandled();

private:
  struct Processed {
    processing::RawReadings readings;
    std::int64_t uploadTime = 0; // the upload's one clock reading
  };

  void ShowStatus(const std::wstring& text);
  void ConnectionArrived();
  void EndConnection();
  void HandleRequest(stationlink::StationConnection& connection, const std::string& request);
  void Receive(stationlink::StationConnection& connection, const std::string& request);
  Processed Process(processing::ParsedUpload parsed, const UploadSettings& settings);
  void Submit(const std::wstring& uploadText, std::size_t requestBytes, Processed processed);

  UploadSettingsSource& settings_;
  stationlink::StationListener listener_;
  std::unique_ptr<stationlink::StationConnection> connection_;
  QTimer refreshTimer_;
  std::optional<int> fallbackPort_;
  TextFileOpener files_;
  std::vector<std::unique_ptr<outbound::UploadSink>> sinks_;
  // The last upload's record, refilled by the next one: with much the same
  // members every time, its texts need no new storage.
  processing::OutputRecord record_;
  Correction correct_;
};

} // namespace receiver
