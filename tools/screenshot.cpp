// Renders the main window after one upload to a PNG, offscreen:
//
//   QT_QPA_PLATFORM=offscreen vantrel_screenshot request.txt out.png [raw|metric]
//
// Settings and output files go to a temporary folder, so the user's own
// settings and files are not touched. The upload comes over loopback from
// this process, through the same path a station's would.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

#include "app/VantrelApp.h"
#include "platform/Application.h"
#include "platform/Settings.h"
#include "processing/SettingsTable.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "ui/VantrelDlg.h"
#include "ui/WidgetApplication.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

int FreePort() {
  QTcpServer probe;
  // The default port where it can be had, so the picture shows what a user
  // sees; otherwise a free one.
  if (probe.listen(QHostAddress::AnyIPv4, 85)) {
    probe.close();
    return 85;
  }
  for (int port = 28585; port < 28685; port += 10)
    if (probe.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
      probe.close();
      return port;
    }
  return 38585;
}

} // namespace

int main(int argc, char** argv) {
  platform::Application app(argc, argv, ui::MakeWidgetApplication);
  if (argc < 3) {
    std::fprintf(stderr, "usage: vantrel_screenshot request.txt out.png [raw|metric]\n");
    return 2;
  }
  QFile requestFile(QString::fromLocal8Bit(argv[1]));
  if (!requestFile.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const QByteArray request = requestFile.readAll();
  const bool raw = argc > 3 && QByteArray(argv[3]) == "raw";

  QTemporaryDir dir;
  platform::SetSettingsFolderForTesting(dir.path().toStdWString());
  platform::Application::SetRegistryKey(res::CompanyKey);
  namespace table = processing::settings;
  platform::WriteProfileInt(table::StationPort.section, table::StationPort.key, FreePort());
  platform::WriteProfileString(table::OutputPath.section, table::OutputPath.key,
                               L"/home/station/WeatherDisplay/ws1001.json");

  CVantrelDlg dialog;
  dialog.show();
  QWidget* window = &dialog;
  if (raw)
    window->findChild<QRadioButton*>(QStringLiteral("ctl%1").arg(res::IDC_RAW))->click();

  QTcpSocket station;
  station.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(dialog.Port));
  station.write(request);
  if (!WaitFor([&] { return station.bytesAvailable() >= 87; }, 5000)) {
    std::fprintf(stderr, "no reply from the dialog\n");
    return 1;
  }
  WaitFor([] { return false; }, 100); // let the window repaint
  if (!window->grab().save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
