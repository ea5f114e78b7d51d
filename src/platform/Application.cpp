#include "platform/Application.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <QString>

#include <clocale>
#include <cstdlib>
#include <memory>

#include "platform/Privileges.h"

namespace platform {
namespace {

// The Qt application object; alive while the Application object lives.
std::unique_ptr<QCoreApplication>& QtApp() {
  static std::unique_ptr<QCoreApplication> app;
  return app;
}

std::wstring& ExecutableNameStore() {
  static std::wstring name;
  return name;
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool WindowlessPlatformName(const QString& name) {
  // QT_QPA_PLATFORM may carry options after a colon ("offscreen:...").
  const QString plugin = name.section(QLatin1Char(':'), 0, 0).trimmed();
  return plugin == QLatin1String("offscreen") || plugin == QLatin1String("minimal");
}

// Whether the process draws no window; set with the application object.
bool& Windowless() {
  static bool windowless = false;
  return windowless;
}

QtMessageHandler& PreviousMessageHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

// Without a window, or on a windowless platform, two of Qt's notices would stand in the journal
// at every start, and say nothing about the receiver: Qt falls back to a
// runtime folder of its own in the temporary folder, and the platform has
// no window manager to tell the window's fixed size. Exactly those are
// dropped: a runtime folder with wrong owner or permissions is still
// reported.
void QuietRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
                               message == QLatin1String("This plugin does not support propagateSizeHints()")))
    return;
  if (QtMessageHandler previous = PreviousMessageHandler())
    previous(type, context, message);
}

} // namespace

Application::Application(int& argc, char** argv, QtApplicationMaker makeWindowed) {
#if defined(Q_OS_LINUX)
  // Started with a capability, the process must not load code from paths
  // the user names; Qt reads them when it starts.
  ForgetCodePathsWhenPrivileged(argc, argv);
  // A window asked for on a machine without any display is drawn nowhere,
  // but the listener and the files work as usual.
  if (makeWindowed != nullptr && !EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY") &&
      !EnvironmentSet("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The event loop is Qt's own rather than GLib's: GLib wakes its loop once
  // more for every socket a connection adds or drops, twice an upload, and
  // nothing here needs GLib's (the file dialog is Qt's own, never GTK's). A
  // choice already made in the environment stands.
  if (std::getenv("QT_NO_GLIB") == nullptr)
    setenv("QT_NO_GLIB", "1", 1);
  static bool quieted = false;
  if (!quieted && (makeWindowed == nullptr || WindowlessPlatformName(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"))))) {
    // Qt returns its default handler when none was installed before.
    PreviousMessageHandler() = qInstallMessageHandler(QuietRuntimeDirNotice);
    quieted = true;
  }
#endif

  Windowless() = makeWindowed == nullptr || WindowlessPlatformName(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")));
  if (makeWindowed != nullptr)
    QtApp() = makeWindowed(argc, argv);
  else
    QtApp() = std::make_unique<QCoreApplication>(argc, argv);
  // The application object sets the C locale from the environment; text-to-number
  // conversions and "%.1f" must keep '.' as the decimal point everywhere.
  std::setlocale(LC_NUMERIC, "C");

  QString name;
  if (argc > 0 && argv != nullptr && argv[0] != nullptr)
    name = QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName();
  if (name.isEmpty())
    name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  ExecutableNameStore() = name.toStdWString();
  QCoreApplication::setApplicationName(name);
}

Application::~Application() { QtApp().reset(); }

std::wstring Application::ExecutableName() { return ExecutableNameStore(); }

void Application::NameFromCommandLine(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr)
    return;
  const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName();
  ExecutableNameStore() = name.toStdWString();
  QCoreApplication::setApplicationName(name);
}

void Application::SetRegistryKey(const std::wstring& company) {
  QCoreApplication::setOrganizationName(QString::fromStdWString(company));
}

std::wstring Application::HomeFolder() { return QDir::toNativeSeparators(QDir::homePath()).toStdWString(); }

std::wstring Application::RegistryKey() {
  return QCoreApplication::organizationName().toStdWString();
}

bool Application::HasDisplay() { return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY"); }

bool Application::WindowlessPlatform() { return Windowless(); }

} // namespace platform
