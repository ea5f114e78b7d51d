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
#include <string>

#include "link/MyEchoSocket.h"
#include "link/TextFileOpener.h"
#include "platform/Dialog.h"
#include "platform/Icon.h"
#include "platform/ListBox.h"
#include "processing/Dictionary.h"
#include "ui/ReadingsFormat.h"

class CVantrelDlg : public platform::Dialog {
public:
  CVantrelDlg();
  ~CVantrelDlg() override;

  // Station link (listener, connection, reception).
  void StartListening();
  void ReceiveUpload();
  // Handles what a connection has gathered when it went quiet or closed:
  // any complete requests, then the unfinished rest as one upload.
  void FlushGathered(MyEchoSocket* connection);
  // Closes and deletes the station connection, if any.
  void EndStationConnection();
  // Turns one upload text into the lists, the files and the readings panel.
  void ProcessUpload(std::wstring uploadText);
  void ShowReadings(const processing::RawReadings& readings);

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
  MyEchoSocket* StationSocket = nullptr;
  std::wstring OutputPath;
  platform::ListBox ParsedList;
  int RefreshSeconds = 0;
  std::array<std::wstring, ui::ReadingCount> ReadingTexts;
  int UnitMode = 1;
  int SaveLogFlag = 0;

  // The files the processing writes, over the platform's text files.
  stationlink::TextFileOpener Files;

  // The settings store's section for every entry of the receiver.
  static constexpr const wchar_t* SettingsSection = L"Vantrel";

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
  // One gathered upload: list it, log it, process it, answer it.
  void HandleUpload(MyEchoSocket* connection, const std::string& request);
  // Hands every complete request the connection holds to HandleUpload, then
  // with |takeRest| the unfinished rest; re-arms the idle deadline.
  void DeliverGathered(MyEchoSocket* connection, bool takeRest);
};
