#include "ui/VantrelDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>

#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/Settings.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "res/Settings.h"
#include "res/Strings.h"
#include "ui/DataExchange.h"
#include "ui/LineView.h"
#include "ui/PaintPacer.h"
#include "ui/TemplateControls.h"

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

CVantrelDlg::CVantrelDlg() : QDialog(nullptr, Qt::Window) {
  const res::DialogTemplate& dialogTemplate = res::MainDialogTemplate();
  Controls = ui::MakeTemplateControls(*this, dialogTemplate);
  setWindowIcon(ApplicationIcon());
  auto* pacer = new ui::PaintPacer(*this); // owned by the window

  // The lists show their models; their layout waits for the window's frame.
  for (const auto& [id, model] :
       {std::pair{res::IDC_RAW_LIST, &RawList}, std::pair{res::IDC_PARSED_LIST, &ParsedList}}) {
    auto& view = Control<ui::LineView>(id);
    view.setModel(model);
    view.SetPacer(pacer);
  }
  PortEdit = &Control<QLineEdit>(res::IDC_PORT);
  StatusEdit = &Control<QLineEdit>(res::IDC_STATUS);
  PathEdit = &Control<QLineEdit>(res::IDC_PATH);
  RefreshEdit = &Control<QLineEdit>(res::IDC_REFRESH);
  for (int i = 0; i < processing::ReadingCount; ++i)
    ReadingEdits[static_cast<std::size_t>(i)] = &Control<QLineEdit>(res::ReadingControlIds[i]);
  UnitButtons.addButton(&Control<QRadioButton>(res::IDC_RAW));
  UnitButtons.addButton(&Control<QRadioButton>(res::IDC_METRIC));
  SaveLogBox = &Control<QCheckBox>(res::IDC_SAVE_LOG);

  // The command handlers. Clicking "RAW" or "Metric" only changes the
  // buttons: UnitMode follows at the next read of the controls. "Close"
  // (and Esc) ends the dialog without reading anything.
  connect(&Control<QPushButton>(res::IDC_CLOSE), &QPushButton::clicked, this, &QDialog::reject);
  connect(&Control<QPushButton>(res::IDC_FILE_PATH), &QPushButton::clicked, this, [this] { OnFilePath(); });
  connect(&Control<QPushButton>(res::IDC_SAVE_PREFS), &QPushButton::clicked, this, [this] { OnSavePrefs(); });
  connect(SaveLogBox, &QCheckBox::clicked, this, [this] { OnSaveLog(); });

  ShowReceiver();
  connect(&EndTimer, &QTimer::timeout, this, [this] { ContinueEnding(); });
}

// A station connection still open when the window ends is closed with the
// receiver.
CVantrelDlg::~CVantrelDlg() = default;

template <class Widget>
Widget& CVantrelDlg::Control(int id) const {
  const int index = ui::TemplateIndexOf(res::MainDialogTemplate(), id);
  auto* widget = index >= 0 ? qobject_cast<Widget*>(Controls[static_cast<std::size_t>(index)]) : nullptr;
  // The template and this class are made for each other: a control of
  // another kind is a programming error, found by the first start.
  Q_ASSERT(widget != nullptr);
  return *widget;
}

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
  dx.Radio(UnitButtons, UnitMode);
  dx.Check(*SaveLogBox, SaveLogFlag);
}

bool CVantrelDlg::OnInitDialog() {
  UpdateData(false);

  OutputPath =
      platform::GetProfileString(res::SettingsSection, res::OutputPathSetting.key, receiver::DefaultOutputPath());
  Port = platform::GetProfileInt(res::SettingsSection, res::PortSetting.key, res::PortSetting.defaultValue);
  RefreshSeconds = platform::GetProfileInt(res::SettingsSection, res::RefreshSecondsSetting.key,
                                           res::RefreshSecondsSetting.defaultValue);
  const int saveLog =
      platform::GetProfileInt(res::SettingsSection, res::SaveLogSetting.key, res::SaveLogSetting.defaultValue);

  SaveLogFlag = saveLog != 0 ? 1 : 0;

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
    Controls.front()->setFocus(Qt::TabFocusReason);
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
