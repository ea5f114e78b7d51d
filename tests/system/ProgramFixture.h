#pragma once
// The real receiver program in a private folder (settings, runtime folder,
// output files), with a station over loopback. Blocking calls with bounded
// waits throughout: each test drives one process from start to end.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace systemtest {

class Program {
public:
  // Settings in |root|; the JSON file is |root|/ws1001.json.
  explicit Program(const QString& root);
  ~Program(); // kills a process still running

  // Settings sections written after [Vantrel]. By default the page is off,
  // so that tests running side by side never compete for its port.
  QString moreSettings = QStringLiteral("[Web]\nPort=0\n");

  // Starts the program and waits for its listening line. False when it
  // did not start or did not listen in time.
  bool Start(int port, bool saveLog);
  // The JSON file's path after start (a port fallback inserts "_pNNNN").
  QString JsonPath() const { return jsonPath_; }
  int Port() const { return port_; }
  qint64 Pid() const { return process_.processId(); }
  // Runs the program under |tool| (for instance strace) with |arguments|
  // before the program's command; ProgramPid is then the tool's child (in a
  // cross build the emulator, which is the program's one process).
  void WrapWith(const QString& tool, const QStringList& arguments);
  qint64 ProgramPid() const;
  // Runs |path| instead of the built program (a copy with a capability).
  void SetProgram(const QString& path) { program_ = path; }
  // Appended to the settings file Start writes, and the mode it then gets.
  void AddSettings(const QByteArray& text) { extraSettings_ += text; }
  void SetSettingsMode(int mode) { settingsMode_ = mode; }
  QString SettingsPath() const;
  // Given to the program on its command line.
  void SetArguments(const QStringList& arguments) { arguments_ = arguments; }
  // Set in the program's environment (an empty |value| removes |name|).
  void SetEnvironment(const QString& name, const QString& value) { environment_.append({name, value}); }
  // Called after Start has written its files, before the program starts
  // (to hand them to another user, say).
  void BeforeStart(std::function<void()> step) { beforeStart_ = std::move(step); }
  // Waits for a line of standard error that starts with |prefix|.
  bool WaitForLine(const QString& prefix, int timeoutMs = 20000);
  // The lines of standard error read so far, and from |from| on.
  QStringList Lines(int from = 0);
  int LineCount() { return static_cast<int>(Lines().size()); }
  void Signal(int signal);
  // Waits for the end; false if it did not end in time.
  bool WaitForEnd(int timeoutMs = 20000);
  QProcess& Process() { return process_; }

private:
  void ReadErr();
  QString root_;
  QString program_;
  QByteArray extraSettings_;
  int settingsMode_ = 0;
  QList<QPair<QString, QString>> environment_;
  std::function<void()> beforeStart_;
  QString tool_;
  QStringList toolArguments_;
  QStringList arguments_;
  QString jsonPath_;
  int port_ = 0;
  QProcess process_;
  QByteArray err_;
};

// A port to configure the program with, free a moment ago; should another
// program take it first, the program falls back to the next one and Port
// says which.
int FreePort();

// A station upload: the request of a typical station.
QByteArray Request(const QByteArray& query);

// Sends |request| on a new connection. Returns the bytes received until
// |replyBytes| came, the receiver closed, or |timeoutMs| passed.
QByteArray Upload(int port, const QByteArray& request, int replyBytes = 87, int timeoutMs = 5000);

} // namespace systemtest
