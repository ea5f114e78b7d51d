#pragma once
// Process-wide set-up: the GUI application object, the settings store's
// company and application keys, the numeric locale, and the choice of a
// display platform on a machine without one.

#include <string>

namespace platform {

class Application {
public:
  // Creates the Qt application object. On Linux without DISPLAY,
  // WAYLAND_DISPLAY or QT_QPA_PLATFORM it selects the offscreen platform so
  // the receiver still runs on a headless machine. Afterwards LC_NUMERIC is
  // put back to "C" so numbers keep '.' as decimal point in every locale.
  // On a windowless platform Qt's notice that XDG_RUNTIME_DIR is not set
  // (normal for a service or another user's shell) is not printed; every
  // other message of Qt is.
  Application(int& argc, char** argv);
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

  // True on Qt's offscreen and minimal platforms, which draw the window
  // nowhere (a machine without a display).
  static bool WindowlessPlatform();
};

} // namespace platform
