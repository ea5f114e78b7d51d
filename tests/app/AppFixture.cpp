#include "AppFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <QWidget>

#include "app/VantrelApp.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "res/Strings.h"
#include "ui/MessageBox.h"
#include "ui/WidgetApplication.h"
#include "support/TestSupport.h"

// This suite's test main makes the widget application.
platform::Application::QtApplicationMaker TestApplicationMaker() { return ui::MakeWidgetApplication; }

namespace apptest {

int FreePortRange() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int first = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(40000));
    bool allFree = true;
    for (int p = first; p < first + 10 && allFree; ++p) {
      QTcpServer probe;
      allFree = probe.listen(QHostAddress::AnyIPv4, static_cast<quint16>(p));
    }
    if (allFree)
      return first;
  }
  ADD_FAILURE() << "no free port range found";
  return 0;
}

Station::Station(int port) {
  socket_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  testsupport::WaitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState ||
                                         socket_.state() == QAbstractSocket::UnconnectedState; });
}

void Station::Send(const QByteArray& bytes) {
  socket_.write(bytes);
  socket_.flush();
}

QByteArray Station::Received() {
  received_ += socket_.readAll();
  return received_;
}

QByteArray Station::WaitForReply(int count, int timeoutMs) {
  testsupport::WaitUntil([&] { return Received().size() >= count; }, timeoutMs);
  return Received();
}

bool Station::WaitForClose(int timeoutMs) {
  return testsupport::WaitUntil(
      [this] {
        Received();
        return socket_.state() == QAbstractSocket::UnconnectedState;
      },
      timeoutMs);
}

QByteArray Request(const QByteArray& query) {
  return "GET /weatherstation/updateweatherstation.php?" + query + " HTTP/1.1\r\nHost: pc\r\n\r\n";
}

void DialogTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  platform::Application::SetRegistryKey(res::CompanyKey);
  platform::SetTimeForTesting(std::nullopt);
  ui::MessageBox::ClearTestSeams();
  testsupport::ClearSettings();
  port_ = FreePortRange();
  Store(L"DefaultPort", port_);
  Store(L"DefaultPath", JsonPathW());
}

void DialogTest::TearDown() {
  ui::MessageBox::ClearTestSeams();
  platform::SetTimeForTesting(std::nullopt);
  dlg_.reset();
  // What the dialog's end left for the event loop to delete goes now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DialogTest::Store(const wchar_t* entry, int value) {
  ASSERT_TRUE(platform::WriteProfileInt(L"Vantrel", entry, value));
}

void DialogTest::Store(const wchar_t* entry, const std::wstring& value) {
  ASSERT_TRUE(platform::WriteProfileString(L"Vantrel", entry, value));
}

void DialogTest::StartDialog() {
  dlg_ = std::make_unique<CVantrelDlg>();
  dlg_->show();
}

QByteArray DialogTest::Upload(const QByteArray& request) {
  Station station(dlg_->Port);
  EXPECT_TRUE(station.Connected());
  station.Send(request);
  return station.WaitForReply();
}

bool DialogTest::WaitForUploads(int count, int timeoutMs) {
  return testsupport::WaitUntil([&] { return dlg_->RawList.rowCount() >= count; }, timeoutMs);
}

std::vector<std::wstring> DialogTest::RawEntries() const {
  std::vector<std::wstring> entries;
  for (const QString& line : dlg_->RawList.stringList())
    entries.push_back(line.toStdWString());
  return entries;
}

std::vector<std::wstring> DialogTest::ParsedEntries() const {
  std::vector<std::wstring> entries;
  for (const QString& line : dlg_->ParsedList.stringList())
    entries.push_back(line.toStdWString());
  return entries;
}

std::wstring DialogTest::ControlText(int id) const {
  auto* edit = FindControl<QLineEdit>(id);
  return edit != nullptr ? edit->text().toStdWString() : std::wstring();
}

void DialogTest::SetControlText(int id, const std::wstring& text) {
  auto* edit = FindControl<QLineEdit>(id);
  ASSERT_NE(edit, nullptr);
  // Typed, as a user would.
  edit->clear();
  QTest::keyClicks(edit, QString::fromStdWString(text));
  ASSERT_EQ(edit->text().toStdWString(), text);
}

void DialogTest::Click(int id) {
  auto* button = FindControl<QAbstractButton>(id);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
}

std::string DialogTest::FileBytes(const std::string& path) const { return testsupport::ReadFileBytes(path); }

} // namespace apptest
