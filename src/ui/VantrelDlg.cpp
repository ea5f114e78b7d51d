#include "ui/VantrelDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "platform/Application.h"
#include "ui/DataExchange.h"
#include "ui/LineDelegate.h"
#include "ui/LineView.h"
#include "ui/PaintPacer.h"
#include "ui/ui_VantrelDlg.h"

namespace {

// The application icon in every size the resources hold.
QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 256}) {
    const QString file = QStringLiteral(":/icons/vantrel-%1.png").arg(size);
    if (QFile::exists(file))
      icon.addFile(file, QSize(size, size));
  }
  return icon;
}

} // namespace

// A pop-up with a caption and a minimize box but no system menu, so no
// close box: "Close" is the way out.
CVantrelDlg::CVantrelDlg()
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      Form(std::make_unique<Ui::VantrelDlg>()) {
  // The form places every control itself, in tab order, and fixes the
  // window's size: nothing is laid out, so resizing would move nothing.
  Form->setupUi(this);
  setWindowIcon(ApplicationIcon());
  auto* pacer = new ui::PaintPacer(*this); // owned by the window

  // Read-only edits show the dialog's background, as the classic ones do.
  for (QLineEdit* edit : findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
    if (!edit->isReadOnly())
      continue;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
  }

  // The lists show their models; their layout waits for the window's frame.
  for (const auto& [view, model] : {std::pair{Form->ctl1000, &RawList}, std::pair{Form->ctl1007, &ParsedList}}) {
    view->setModel(model);
    view->setItemDelegate(new ui::LineDelegate(view));
    view->SetPacer(pacer);
  }
  PortEdit = Form->ctl1002;
  StatusEdit = Form->ctl1003;
  PathEdit = Form->ctl1005;
  RefreshEdit = Form->ctl1008;
  ReadingEdits = {Form->ctl1012, Form->ctl1013, Form->ctl1014, Form->ctl1015, Form->ctl1017, Form->ctl1018,
                  Form->ctl1019, Form->ctl1020, Form->ctl1021, Form->ctl1022, Form->ctl1023, Form->ctl1024,
                  Form->ctl1025, Form->ctl1026, Form->ctl1027, Form->ctl1028};
  UnitButtons = Form->UnitButtons;
  SaveLogBox = Form->ctl1029;

  // The command handlers. Clicking "RAW" or "Metric" only changes the
  // buttons: UnitMode follows at the next read of the controls. "Close"
  // (and Esc) ends the dialog without reading anything.
  connect(Form->ctl2, &QPushButton::clicked, this, &QDialog::reject);
  connect(Form->ctl12324, &QPushButton::clicked, this, [this] { OnFilePath(); });
  connect(Form->ctl1016, &QPushButton::clicked, this, [this] { OnSavePrefs(); });
  connect(SaveLogBox, &QCheckBox::clicked, this, [this] { OnSaveLog(); });

  ShowReceiver();
  connect(&EndTimer, &QTimer::timeout, this, [this] { ContinueEnding(); });
}

// A station connection still open when the window ends is closed with the
// receiver.
CVantrelDlg::~CVantrelDlg() = default;

bool CVantrelDlg::UpdateData(bool save) {
  ui::DataExchange dx(*this, save);
  DoDataExchange(dx);
  return !dx.Stopped();
}

void CVantrelDlg::DoDataExchange(ui::DataExchange& dx) {
  // The lists are views over RawList and ParsedList: nothing to copy.
  dx.Text(*PortEdit, Port);
  dx.Text(*StatusEdit, StatusText);
  dx.Text(*PathEdit, OutputPath);
  dx.Text(*RefreshEdit, RefreshSeconds);
  for (std::size_t i = 0; i < ReadingEdits.size(); ++i)
    dx.Text(*ReadingEdits[i], ReadingTexts[i]);
  dx.Radio(*UnitButtons, UnitMode);
  dx.Check(*SaveLogBox, SaveLogFlag);
}

bool CVantrelDlg::OnInitDialog() {
  UpdateData(false);

  // The settings file as a receiver without a window reads it.
  const receiver::StoredSettings stored;
  OutputPath = stored.settings.outputPath;
  Port = stored.port;
  RefreshSeconds = stored.settings.refreshSeconds;
  SaveLogFlag = stored.settings.saveLog;

  StartListening();
  return true; // focus on the first tab stop, "Close"
}

void CVantrelDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (Initialised)
    return;
  Initialised = true;
  const bool focusFirst = OnInitDialog();
  // The offscreen and minimal platforms have no window stack to raise the
  // window in; asking them only prints a warning on every start.
  if (!platform::Application::WindowlessPlatform())
    raise();
  activateWindow();
  if (focusFirst)
    Form->ctl2->setFocus(Qt::TabFocusReason);
}

void CVantrelDlg::keyPressEvent(QKeyEvent* event) {
  // Enter clicks the push button that has the focus and is the dialog's OK
  // anywhere else; Esc (the base dialog's) is its cancel.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      if (button->isEnabled())
        button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void CVantrelDlg::accept() {
  if (UpdateData(true))
    QDialog::accept();
}

void CVantrelDlg::ShowStatus(const std::wstring& text) {
  StatusText = text;
  ui::DataExchange dx(*this, false);
  dx.Text(*StatusEdit, StatusText);
}
