#pragma once
// The receiver's one window and the owner of all its state: the fields bound
// to the controls, the listening socket and the station connection.
//
// Everything runs on the GUI thread. Reading the controls can show a modal
// message (an integer edit that holds no integer), and the command buttons
// show message boxes and a file dialog; uploads and the refresh timer go on
// being handled meanwhile, so StationSocket may change under any handler
// that waits. Handlers check it again after every such wait.

#include <QDialog>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/MyEchoSocket.h"
#include "link/StationEvents.h"
#include "outbound/UploadSink.h"
#include "processing/Dictionary.h"
#include "processing/QueryParser.h"
#include "processing/ReadingsFormat.h"
#include "ui/LineList.h"
#include "ui/TextFileOpener.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace ui {
class DataExchange;
}
namespace Ui {
class VantrelDlg;
}

class CVantrelDlg : public QDialog, private stationlink::StationEvents {
public:
  // Makes the window and its controls (the form VantrelDlg.ui). The first
  // show runs OnInitDialog: the settings, the listener, the controls.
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

  // The data exchange: true reads the controls into the fields, false
  // writes the fields into the controls. False when a read stopped at an
  // integer edit that held no integer (after its message).
  bool UpdateData(bool save = true);

  // Command handlers.
  void OnFilePath();
  void OnSavePrefs();
  void OnSaveLog();
  // The refresh timer fired: the station connection is over.
  void OnTimer();

  // Enter (away from a push button): reads the controls and ends the
  // dialog when the read succeeds. Esc and "Close" end it unread (reject).
  void accept() override;

  // The fields shared by the handlers, in declaration order.
  ui::LineList RawList;
  int Port = 0;
  // The port listened on when the configured one was taken and a later one
  // served instead; empty otherwise. Port itself follows the edit box, so
  // whatever names a file after the port asks this instead.
  std::optional<int> FallbackPort;
  std::wstring StatusText;
  MyEchoSocket ListenSocket;
  std::unique_ptr<MyEchoSocket> StationSocket;
  std::wstring OutputPath;
  ui::LineList ParsedList;
  int RefreshSeconds = 0;
  std::array<std::wstring, processing::ReadingCount> ReadingTexts;
  int UnitMode = 1;
  bool SaveLogFlag = false;

  // The dialog's only timer: it ends the station connection RefreshSeconds
  // after the last reply.
  QTimer RefreshTimer;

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

  // Where the JSON file goes when nothing is stored.
  static std::wstring DefaultOutputPath();
  // Once at start, before the dialog: when the stored path is the default
  // (or nothing is stored) and its folder is missing, creates that folder
  // and says so on standard error, so a new user's files have somewhere to
  // go. A path the user chose is left alone. Returns whether it created it.
  static bool CreateDefaultFolderIfMissing();

protected:
  void DoDataExchange(ui::DataExchange& dx);
  // Returns whether the focus goes to the first tab stop, "Close".
  bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  // One round of ending on a signal; see EndOnSignal.
  void ContinueEnding();
  QTimer EndTimer;
  bool EndFinishing = false;
  bool Initialised = false;

  // Passes one processed upload to every sink of UploadSinks.
  void SubmitUpload(const std::wstring& uploadText, ProcessedUpload processed);
  // Takes over a connection the listening socket accepted, in place of the
  // earlier one.
  void ConnectionCame(std::unique_ptr<MyEchoSocket> connection, bool accepted,
                      const std::wstring& localAddress) override;

  // The controls (children of the dialog), and the ones the handlers use,
  // by what they hold.
  std::unique_ptr<Ui::VantrelDlg> Form;
  QLineEdit* PortEdit = nullptr;
  QLineEdit* StatusEdit = nullptr;
  QLineEdit* PathEdit = nullptr;
  QLineEdit* RefreshEdit = nullptr;
  std::array<QLineEdit*, processing::ReadingCount> ReadingEdits{};
  QButtonGroup* UnitButtons = nullptr; // "RAW" (0), "Metric" (1)
  QCheckBox* SaveLogBox = nullptr;
};
