#pragma once
// Modal dialog base built from a DialogTemplate.
//
// Controls are placed at fixed positions converted from dialog units with
// the dialog font's metrics (4 horizontal units per average character width,
// 8 vertical units per character height); there is no layout manager, so
// resizing the window moves nothing.
//
// Commands (button clicks, Enter, Esc, a close request from the window
// manager) and timer messages are routed through a table that the derived
// dialog fills in its constructor, the equivalent of a message map. Command 1
// (OK: Enter while the focus is not on a push button) and command 2 (cancel:
// the "Close" button, Esc, the window manager's close request) have default
// handlers: OnOK reads the controls and ends the dialog when the read
// succeeded, OnCancel ends it without reading anything.
//
// Everything runs on the GUI thread. Message boxes and the file dialog run a
// nested event loop, during which socket notifications and timers go on.

#include <functional>
#include <memory>
#include <string>

#include "platform/DialogTemplate.h"

namespace platform {

class DataExchange;
class Icon;

constexpr int IdOk = 1;
constexpr int IdCancel = 2;

class Dialog {
public:
  explicit Dialog(const DialogTemplate& dialogTemplate);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window and its controls, calls OnInitDialog, shows the
  // window and runs until EndDialog. Returns the value given to EndDialog.
  int DoModal();
  // Ends a running DoModal with |result|. Harmless when not running.
  void EndDialog(int result);
  bool IsRunning() const;

  // Runs DoDataExchange in one direction. save == true reads the controls
  // into the fields; false writes the fields into the controls. Returns
  // false when an integer edit did not hold an integer.
  bool UpdateData(bool save = true);

  // Timer |id| fires OnTimer every |milliseconds| until killed. Setting a
  // running timer again restarts its period. Periods below 1 ms become 1 ms.
  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);
  bool IsTimerRunning(int id) const;

  // Window services.
  void SetIcon(const Icon& icon, bool big);
  bool IsIconic() const;
  int ClientWidth() const;
  int ClientHeight() const;

  // For tests and tools: the underlying top-level widget (a QWidget*),
  // null before DoModal/Create has built the window.
  void* NativeWindow() const;
  // Builds the window and runs OnInitDialog without entering a modal loop,
  // so tests can drive the dialog from their own event loop. DoModal does
  // this itself when the window does not exist yet.
  void Create();

protected:
  // Bind controls to fields. Called by UpdateData.
  virtual void DoDataExchange(DataExchange& dx);
  // Called once when the window and controls exist. The return value says
  // whether the framework should put the focus on the first tab stop.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnTimer(int id);
  // Called for every paint of the client area; the default paints nothing
  // beyond the normal background.
  virtual void OnPaint();

  // Message map. A command handler replaces any earlier one for the same id.
  void OnCommand(int id, std::function<void()> handler);

  // Painting helpers, valid inside OnPaint.
  void DrawIcon(const Icon& icon, int x, int y);
  static int SystemIconWidth();
  static int SystemIconHeight();

private:
  friend class DataExchange;
  friend class ListBox;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
