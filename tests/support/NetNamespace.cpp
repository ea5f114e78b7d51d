#include "support/NetNamespace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>

namespace testsupport {

bool RunTool(const QString& program, const QStringList& arguments, QString* output, int timeoutMs) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(5000))
    return false;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    return false;
  }
  if (output != nullptr)
    *output = QString::fromLocal8Bit(process.readAll());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString NamespaceSkipReason() {
  if (geteuid() != 0)
    return QStringLiteral("needs root to make network namespaces");
  for (const char* tool : {"ip", "nft"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
        QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
            .isEmpty())
      return QStringLiteral("%1 is not installed (iproute2, nftables)").arg(QString::fromLatin1(tool));
  NetNamespace probe(QStringLiteral("probe"));
  if (!probe.Ok())
    return QStringLiteral("network namespaces cannot be made here");
  if (!probe.Nft(QStringLiteral("add table inet probe")))
    return QStringLiteral("nftables does not work in a network namespace here");
  return {};
}

namespace {
std::atomic<int> serial{0};
}

NetNamespace::NetNamespace(const QString& tag)
    : name_(QStringLiteral("vt-%1-%2-%3").arg(tag).arg(getpid()).arg(serial.fetch_add(1))) {
  ok_ = RunTool(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), name_}) &&
        Run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
             QStringLiteral("up")});
}

NetNamespace::~NetNamespace() {
  // The programs the test started in it have ended with the test's objects.
  RunTool(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name_});
  if (etc_)
    QDir(QStringLiteral("/etc/netns/") + name_).removeRecursively();
}

QStringList NetNamespace::Exec(const QStringList& command) const {
  return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name_} + command;
}

bool NetNamespace::Run(const QStringList& command, QString* output, int timeoutMs) const {
  return RunTool(QStringLiteral("ip"), Exec(command), output, timeoutMs);
}

bool NetNamespace::WriteEtcFile(const QString& file, const QByteArray& text) {
  const QString folder = QStringLiteral("/etc/netns/") + name_;
  if (!QDir().mkpath(folder))
    return false;
  etc_ = true;
  QFile out(folder + QLatin1Char('/') + file);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == text.size();
}

bool NetNamespace::Nft(const QString& script) const {
  return Run({QStringLiteral("nft"), script});
}

bool ConnectWithVeth(const NetNamespace& a, const QString& addressA, const NetNamespace& b,
                     const QString& addressB) {
  static std::atomic<int> pairs{0};
  const int n = pairs.fetch_add(1);
  const QString endA = QStringLiteral("vta%1x%2").arg(getpid() % 100000).arg(n);
  const QString endB = QStringLiteral("vtb%1x%2").arg(getpid() % 100000).arg(n);
  // Made inside |a|, so the host's own interfaces never see either end.
  return a.Run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("add"), endA, QStringLiteral("type"),
                QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), endB,
                QStringLiteral("netns"), b.Name()}) &&
         a.Run({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), addressA, QStringLiteral("dev"),
                endA}) &&
         a.Run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), endA, QStringLiteral("up")}) &&
         b.Run({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), addressB, QStringLiteral("dev"),
                endB}) &&
         b.Run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), endB, QStringLiteral("up")});
}

InsideNamespace::InsideNamespace(const NetNamespace& ns) {
  previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + ns.Name());
  const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  ok_ = previous_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0)
    ::close(target);
}

InsideNamespace::~InsideNamespace() {
  if (previous_ < 0)
    return;
  if (ok_)
    ::setns(previous_, CLONE_NEWNET);
  ::close(previous_);
}

} // namespace testsupport
