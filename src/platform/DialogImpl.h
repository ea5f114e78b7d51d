#pragma once
// Internal to the platform layer: the state behind a Dialog, shared by the
// dialog base and the data exchange. Nothing above src/platform/ includes it.

#include <QIcon>
#include <QWidget>

#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"

class QEventLoop;
class QLineEdit;
class QPainter;
class QTimer;

namespace platform {

struct Dialog::Impl {
  // Thrown by a failed integer read to stop the exchange at that binding;
  // caught by the UpdateData that started the exchange, so nested exchanges
  // (from handlers running in a message box's loop) each stop on their own.
  struct ExchangeStopped {};

  Impl(Dialog& owner, const DialogTemplate& dialogTemplate);
  ~Impl();

  void Build();
  // Sends command |id| through the message map, or to OnOK/OnCancel.
  void Command(int id);

  // Template index of the first control with |id|, or -1.
  int IndexOf(int id) const;
  // The widget of the first control with |id|, or null (no window yet, or
  // no such control).
  QWidget* ControlById(int id) const;
  // The edit at template |index|, or null (none, no window yet, or not an
  // edit). Edits are the controls the data exchange visits most.
  QLineEdit* EditAt(int index) const;
  QLineEdit* EditById(int id) const { return EditAt(IndexOf(id)); }
  const ControlTemplate& TemplateAt(int index) const { return dialogTemplate.controls[index]; }
  QWidget* ControlAt(int index) const { return controls[static_cast<size_t>(index)]; }
  // Template indexes of the radio group that starts at |firstIndex|: that
  // radio button and the radio buttons after it up to the next control that
  // starts a group or is no radio button.
  std::vector<int> RadioGroupFrom(int firstIndex) const;
  // The group |index| belongs to.
  std::vector<int> RadioGroupOf(int index) const;

  // Dialog units to pixels, rounded to the nearest pixel.
  int ToPixelsX(int du) const;
  int ToPixelsY(int du) const;

  Dialog& owner;
  DialogTemplate dialogTemplate;
  // Control id -> template index of its first control. Every upload looks
  // up some thirty controls by id, several times over.
  std::unordered_map<int, int> indexById;
  std::unique_ptr<QWidget> window;
  std::vector<QWidget*> controls; // by template index; owned by window
  // By template index, for the edits: the text the data exchange last found
  // in the edit or read out of it, while the edit still holds it. An upload
  // exchanges every field several times, and nearly all of them hold what
  // they held before.
  struct EditText {
    bool known = false;
    std::wstring text;
  };
  std::vector<EditText> editTexts;
  int baseUnitX = 0;
  int baseUnitY = 0;

  std::map<int, std::function<void()>> commands;
  std::map<int, std::unique_ptr<QTimer>> timers;

  QEventLoop* modalLoop = nullptr;
  bool running = false;
  int result = 0;

  QPainter* painter = nullptr; // set while OnPaint runs
  QIcon icon; // applied to the window when it is built
};

} // namespace platform
