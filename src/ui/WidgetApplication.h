#pragma once
// The Qt application object of a program with a window, for
// platform::Application; a program without one never makes it, so Qt loads
// no display platform.

#include <memory>

class QCoreApplication;

namespace ui {

std::unique_ptr<QCoreApplication> MakeWidgetApplication(int& argc, char** argv);

} // namespace ui
