#pragma once
// The receiver's one window: the fields bound to the controls, and the
// receiver (receiver::Receiver) it shows. At each upload the receiver asks
// the window for that upload's settings, which it reads from its controls,
// and the window shows what the receiver reports: the status, the raw list,
// the parsed list and the readings panel.
//
// Everything runs on the GUI thread. Reading the controls can show a modal
// message (an integer edit that holds no integer), and the command buttons
// show message boxes and a file dialog; uploads and the refresh timer go on
// being handled meanwhile, so the station connection may change under any
// handler that waits.

#include <QDialog>
#include <QTimer>

#include <array>
#include <memory>
#include <string>

#include "processing/Dictionary.h"
#include "processing/ReadingsFormat.h"
#include "receiver/Receiver.h"
#include "receiver/UploadSettings.h"
#include "ui/LineList.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace ui {
class DataExchange;
}
namespace Ui {
class VantrelDlg;
}

class CVantrelDlg : public QDialog, private receiver::UploadSettingsSource {
public:
  // Makes the window and its controls (the form VantrelDlg.ui). The first
  // show runs OnInitDialog: the settings, the listener, the controls.
  CVantrelDlg();
  ~CVantrelDlg() override;

  // The receiver this window shows; its sinks are added before the first
  // show.
  receiver::Receiver& UploadReceiver() { return Receiver; }

  // Starts the receiver on the configured port and path and takes the port
  // and path it settled on into the fields.
  void StartListening();
  void ShowReadings(const processing::RawReadings& readings);

  // A termination signal arrived: no new station is accepted, the upload
  // in hand is finished and answered, the station connection is closed,
  // and the dialog ends as its Close button ends it.
  void EndOnSignal();

  // Sets the status line (only that control).
  void ShowStatus(const std::wstring& text);

  // The data exchange: true reads the controls into the fields, false
  // writes the fields into the controls. False when a read stopped at an
  // integer edit that held no integer (after its message).
  bool UpdateData(bool save = true);

  // Command handlers.
  void OnFilePath();
  void OnSavePrefs();
  void OnSaveLog();

  // Enter (away from a push button): reads the controls and ends the
  // dialog when the read succeeds. Esc and "Close" end it unread (reject).
  void accept() override;

  // The fields shared by the handlers, in declaration order.
  ui::LineList RawList;
  int Port = 0;
  std::wstring StatusText;
  std::wstring OutputPath;
  ui::LineList ParsedList;
  int RefreshSeconds = 0;
  std::array<std::wstring, processing::ReadingCount> ReadingTexts;
  int UnitMode = 1;
  bool SaveLogFlag = false;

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

  // The receiver's settings for one upload: the controls as they stand
  // (UpdateData(true)).
  receiver::UploadSettings SettingsForUpload() override;
  // Shows what the receiver reports, from the constructor.
  void ShowReceiver();

  // After the fields its slots fill, before the controls.
  receiver::Receiver Receiver{*this};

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
