#pragma once
// Process-wide set-up: the Qt application object, the settings store's
// company and application keys, the numeric locale, and the choice of a
// display platform for a window on a machine without one.

#include <memory>
#include <string>

class QCoreApplication;

namespace platform {

class Application {
public:
  // Makes the Qt application object of a program with a window (the
  // widget application, which the user interface makes).
  using QtApplicationMaker = std::unique_ptr<QCoreApplication> (*)(int& argc, char** argv);

  // Creates the Qt application object: with |makeWindowed|, the one it
  // makes, otherwise a QCoreApplication, which loads no display platform.
  // For a window on Linux without DISPLAY, WAYLAND_DISPLAY or
  // QT_QPA_PLATFORM it selects the offscreen platform. Afterwards LC_NUMERIC
  // is put back to "C" so numbers keep '.' as decimal point in every locale.
  // Without a window, or on a windowless platform, Qt's notice that
  // XDG_RUNTIME_DIR is not set (normal for a service or another user's
  // shell) is not printed; every other message of Qt is.
  explicit Application(int& argc, char** argv, QtApplicationMaker makeWindowed = nullptr);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The executable's name without extension; the settings store's
  // application key.
  static std::wstring ExecutableName();
  // The same name from the command line alone, for a command that reads the
  // settings store without an application object (a history command).
  static void NameFromCommandLine(int argc, char** argv);
  // The user's home folder, decoded as the system names files.
  static std::wstring HomeFolder();
  // The company key of the settings store.
  static void SetRegistryKey(const std::wstring& company);
  static std::wstring RegistryKey();

  // Whether the environment names an X or Wayland display.
  static bool HasDisplay();
  // True when the process shows no window anywhere: it has no display
  // platform at all, or Qt's offscreen or minimal one.
  static bool WindowlessPlatform();
};

} // namespace platform
