#pragma once
// A running main dialog with its settings in a private folder, its files in
// a temporary folder, and station clients over loopback.

#include <QByteArray>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/VantrelDlg.h"

namespace apptest {

// A port P such that P to P + 9 could all be listened on just now.
int FreePortRange();

// A station on the other end of the link.
class Station {
public:
  explicit Station(int port);
  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  void Send(const QByteArray& bytes);
  // Runs the event loop until |count| bytes of reply have come (or timeout).
  QByteArray WaitForReply(int count = 87, int timeoutMs = 5000);
  // Everything received so far.
  QByteArray Received();
  // Runs the event loop until the receiver has closed the connection.
  bool WaitForClose(int timeoutMs = 5000);
  void Close() { socket_.disconnectFromHost(); }
  QTcpSocket& Socket() { return socket_; }

private:
  QTcpSocket socket_;
  QByteArray received_;
};

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Settings for the next StartDialog; by default a free port, a JSON file
  // in the temporary folder and a refresh time of 5 seconds.
  void Store(const wchar_t* entry, int value);
  void Store(const wchar_t* entry, const std::wstring& value);
  void StartDialog();

  // One complete upload on a fresh connection; returns the reply.
  QByteArray Upload(const QByteArray& request);
  // Runs the event loop until RawList holds |count| entries.
  bool WaitForUploads(int count, int timeoutMs = 5000);

  // The dialog's controls as a user meets them: by object name.
  template <class Widget = QWidget>
  Widget* Find(const QString& name) const {
    Widget* widget = dlg_->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << "no control " << name.toStdString();
    return widget;
  }
  template <class Widget = QWidget>
  Widget* FindControl(int id) const {
    return Find<Widget>(QStringLiteral("ctl%1").arg(id));
  }

  std::vector<std::wstring> RawEntries() const;
  std::vector<std::wstring> ParsedEntries() const;
  std::wstring ControlText(int id) const;
  void SetControlText(int id, const std::wstring& text);
  void Click(int id);

  std::string JsonPath() const { return dir_.filePath("ws1001.json").toStdString(); }
  std::wstring JsonPathW() const { return dir_.filePath("ws1001.json").toStdWString(); }
  std::string FileBytes(const std::string& path) const;

  QTemporaryDir dir_;
  int port_ = 0;
  std::unique_ptr<CVantrelDlg> dlg_;
};

// A typical upload in one piece.
QByteArray Request(const QByteArray& query);

} // namespace apptest
