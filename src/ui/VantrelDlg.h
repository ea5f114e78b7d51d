#pragma once
// The receiver's one window and the owner of all its state: the fields bound
// to the controls, the listening socket and the station connection.
//
// Everything runs on the GUI thread. Reading the controls can show a modal
// message (an integer edit that holds no integer), and the command buttons
// show message boxes and a file dialog; uploads and timer 1 go on being
// handled meanwhile, so StationSocket may change under any handler that
// waits. Handlers check it again after every such wait.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/MyEchoSocket.h"
#include "link/StationEvents.h"
#include "outbound/UploadSink.h"
#include "platform/Dialog.h"
#include "platform/Icon.h"
#include "platform/ListBox.h"
#include "platform/Timer.h"
#include "processing/Dictionary.h"
#include "processing/QueryParser.h"
#include "processing/ReadingsFormat.h"
#include "ui/TextFileOpener.h"

class CVantrelDlg : public platform::Dialog, private stationlink::StationEvents {
public:
  CVantrelDlg();
  ~CVantrelDlg() override;

  // Station link: listening, the connection's end, and (below, as the
  // link's owner) each accepted connection and each gathered upload.
  void StartListening();
  // Closes and deletes the station connection, if any.
  void EndStationConnection();
  // One gathered upload: list it, log it, process it, answer it, then pass
  // it to UploadSinks.
  void ReceiveUpload(MyEchoSocket& connection, const std::string& request) override;
  // What the files of one upload were made from.
  struct ProcessedUpload {
    processing::RawReadings readings;
    std::int64_t uploadTime = 0; // the upload's one clock reading
  };
  // Turns one upload's pairs (processing::ReadStationUpload) into the
  // parsed list, the files and the readings panel.
  ProcessedUpload ProcessUpload(processing::ParsedUpload parsed);
  void ShowReadings(const processing::RawReadings& readings);

  // A termination signal arrived: no new station is accepted, the upload
  // in hand is finished and answered, the station connection is closed,
  // and the dialog ends as its Close button ends it.
  void EndOnSignal();

  // Sets the status line (only that control) and repeats it on standard
  // error for a user without a window.
  void ShowStatus(const std::wstring& text);

  // Command handlers.
  void OnFilePath();
  void OnSavePrefs();
  void OnSaveLog();
  void OnMetric();

  const platform::Icon& OnQueryDragIcon() const { return DialogIcon; }

  // The fields shared by the handlers, in declaration order.
  platform::Icon DialogIcon;
  platform::ListBox RawList;
  int Port = 0;
  std::wstring StatusText;
  MyEchoSocket ListenSocket;
  std::unique_ptr<MyEchoSocket> StationSocket;
  std::wstring OutputPath;
  platform::ListBox ParsedList;
  int RefreshSeconds = 0;
  std::array<std::wstring, processing::ReadingCount> ReadingTexts;
  int UnitMode = 1;
  int SaveLogFlag = 0;

  // Where each processed upload goes after the station's reply (forwarding,
  // MQTT); empty unless start-up configured some. Each gets every upload
  // that ProcessUpload finished, also one whose connection went before it
  // could be answered; one stopped by a clock error goes nowhere.
  std::vector<std::unique_ptr<outbound::UploadSink>> UploadSinks;

  // The files the processing writes, over the platform's text files.
  ui::TextFileOpener Files;

  // The last upload's record, refilled by the next one: with much the same
  // members every time, its texts need no new storage.
  processing::OutputRecord UploadRecord;

  // Timer 1, the dialog's only timer: it ends the station connection
  // RefreshSeconds after the last reply.
  static constexpr int RefreshTimerId = 1;

  // Where the JSON file goes when nothing is stored.
  static std::wstring DefaultOutputPath();
  // Once at start, before the dialog: when the stored path is the default
  // (or nothing is stored) and its folder is missing, creates that folder
  // and says so on standard error, so a new user's files have somewhere to
  // go. A path the user chose is left alone. Returns whether it created it.
  static bool CreateDefaultFolderIfMissing();

protected:
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnPaint() override;

private:
  // One round of ending on a signal; see EndOnSignal.
  void ContinueEnding();
  std::unique_ptr<platform::Timer> EndTimer;
  bool EndFinishing = false;

  // Passes one processed upload to every sink of UploadSinks.
  void SubmitUpload(const std::wstring& uploadText, ProcessedUpload processed);
  // Takes over a connection the listening socket accepted, in place of the
  // earlier one.
  void ConnectionCame(std::unique_ptr<MyEchoSocket> connection, bool accepted,
                      const std::wstring& localAddress) override;
};
