#include "ui/WidgetApplication.h"

#include <QApplication>

namespace ui {

std::unique_ptr<QCoreApplication> MakeWidgetApplication(int& argc, char** argv) {
  return std::make_unique<QApplication>(argc, argv);
}

} // namespace ui
