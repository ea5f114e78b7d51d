// The outbound paths when the network fails the way real ones do, in
// network namespaces the test makes itself: the receiver and the station in
// one, the broker and the forwarding target in another behind a veth pair,
// and nftables rules that drop packets (no refusal, no reset: silence). The
// station's replies must not wait for any of it. The reply times are printed
// (medians and 99th percentiles, with and without the fault); what is
// asserted is that every reply came, within a bound far above any healthy
// figure, besides what each path must do once the fault is over.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "ProgramFixture.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace netfault {
namespace {

using systemtest::Program;
using testsupport::InsideNamespace;
using testsupport::NetNamespace;

const QString kReceiverAddress = QStringLiteral("10.231.0.1");
const QString kServiceAddress = QStringLiteral("10.231.0.2");

// A reply slower than this is a reply held up by the network (the
// resolver's timeout here is 2 s, a lost connection's far longer), whatever
// the load of a shared machine (whose worst healthy replies reach 0.3 s).
constexpr double kHeldUpMs = 1500;

struct ReplyTimes {
  std::vector<double> ms;
  int missing = 0;
  double Percentile(double p) const {
    if (ms.empty())
      return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
  }
  double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void Print(const char* what, const ReplyTimes& t) {
  std::printf("[ reply times ] %-34s n=%zu  p50=%.2f ms  p99=%.2f ms  max=%.2f ms  missing=%d\n", what, t.ms.size(),
              t.Percentile(0.5), t.Percentile(0.99), t.Max(), t.missing);
  std::fflush(stdout);
}

void PrintRatio(const ReplyTimes& without, const ReplyTimes& with) {
  const double base = without.Percentile(0.99);
  const double ratio = base > 0 ? with.Percentile(0.99) / base : 0;
  std::printf("[ reply times ] p99 with the fault / without: %.2f (aim: <= 1.5)\n", ratio);
  std::fflush(stdout);
}

// One upload every |periodMs| for |durationMs|; |query| gives the i-th.
ReplyTimes Stream(int port, qint64 durationMs, int periodMs, const std::function<QByteArray(int)>& query) {
  ReplyTimes times;
  QElapsedTimer total;
  total.start();
  for (int i = 0; total.elapsed() < durationMs; ++i) {
    QElapsedTimer clock;
    clock.start();
    const QByteArray reply = systemtest::Upload(port, systemtest::Request(query(i)), 87, 5000);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (reply.size() == 87)
      times.ms.push_back(ms);
    else
      ++times.missing;
    const qint64 rest = periodMs - clock.elapsed();
    if (rest > 0)
      QThread::msleep(static_cast<unsigned long>(rest)); // the station's pace, not a wait for a condition
  }
  return times;
}

void ExpectNoReplyHeldUp(const ReplyTimes& t) {
  EXPECT_EQ(t.missing, 0);
  EXPECT_LT(t.Max(), kHeldUpMs);
}

// The stamp of the i-th upload, as the station sends it and as the state
// message carries it.
QByteArray StationTime(int i) {
  return QStringLiteral("2024-01-31%2012:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1();
}
QString StateTime(int i) {
  return QStringLiteral("\"time\":\"2024-01-31T12:%1:%2Z\"").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
}
QByteArray UploadQuery(int i) {
  return "ID=KFAULT1&PASSWORD=pw&tempf=" + QByteArray::number(50 + i % 40) + "&humidity=50&dateutc=" + StationTime(i) +
         "&action=updateraw&realtime=1&rtfreq=5";
}

// The receiver's namespace and the services' one, joined by a veth pair.
class NetworkFaultTest : public testing::Test {
protected:
  void SetUp() override {
    const QString skip = testsupport::NamespaceSkipReason();
    if (!skip.isEmpty())
      GTEST_SKIP() << skip.toStdString();
    receiver_ = std::make_unique<NetNamespace>(QStringLiteral("rx"));
    services_ = std::make_unique<NetNamespace>(QStringLiteral("svc"));
    ASSERT_TRUE(receiver_->Ok() && services_->Ok());
    ASSERT_TRUE(testsupport::ConnectWithVeth(*receiver_, kReceiverAddress + QStringLiteral("/24"), *services_,
                                             kServiceAddress + QStringLiteral("/24")));
    inside_ = std::make_unique<InsideNamespace>(*receiver_);
    ASSERT_TRUE(inside_->Ok());
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    program_.reset();
    for (QProcess* service : {&broker_, &target_}) {
      if (service->state() != QProcess::NotRunning) {
        service->kill();
        service->waitForFinished(5000);
      }
    }
    inside_.reset();
    services_.reset();
    receiver_.reset();
  }

  // Makes the services' side drop every packet from and to the receiver,
  // or only those of |services| ("tcp 8080", "udp 53"): they leave the
  // receiver as usual and vanish on the way, as in a partitioned network.
  bool Partition(const QStringList& services = {}) {
    QString script = QStringLiteral("add table inet fault; "
                                    "add chain inet fault in { type filter hook input priority 0; }; "
                                    "add chain inet fault out { type filter hook output priority 0; }");
    const QStringList which = services.isEmpty() ? QStringList{QString()} : services;
    for (const QString& service : which) {
      const QString proto = service.section(QLatin1Char(' '), 0, 0);
      const QString port = service.section(QLatin1Char(' '), 1, 1);
      script += QStringLiteral("; add rule inet fault in ip saddr %1 %2 drop").arg(
          kReceiverAddress, service.isEmpty() ? QString() : QStringLiteral("%1 dport %2").arg(proto, port));
      script += QStringLiteral("; add rule inet fault out ip daddr %1 %2 drop").arg(
          kReceiverAddress, service.isEmpty() ? QString() : QStringLiteral("%1 sport %2").arg(proto, port));
    }
    return services_->Nft(script);
  }
  bool Heal() { return services_->Nft(QStringLiteral("delete table inet fault")); }

  // A broker on the services' side. |reachable|: wait until the receiver's
  // side can connect; otherwise (behind a partition) until it says it listens.
  bool StartBroker(bool reachable = true) {
    const QString conf = dir_.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
      return false;
    file.write(QStringLiteral("listener 1883 %1\nallow_anonymous true\npersistence false\n").arg(kServiceAddress).toUtf8());
    file.close();
    // Its lines go to a file: a pipe nobody reads would fill and stop it.
    const QString log = dir_.filePath(QStringLiteral("mosquitto-%1.log").arg(++brokers_));
    broker_.setProcessChannelMode(QProcess::MergedChannels);
    broker_.setStandardOutputFile(log);
    broker_.start(QStringLiteral("ip"), services_->Exec({QStringLiteral("mosquitto"), QStringLiteral("-c"), conf}));
    if (!broker_.waitForStarted(5000))
      return false;
    if (reachable)
      return WaitForPort(kServiceAddress, 1883);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      QFile said(log);
      if (said.open(QIODevice::ReadOnly) && said.readAll().contains("listen socket on port 1883"))
        return true;
      if (clock.elapsed() > 10000 || broker_.state() == QProcess::NotRunning)
        return false;
      QThread::msleep(50);
    }
  }
  void StopBroker() {
    broker_.kill();
    broker_.waitForFinished(5000);
  }

  bool StartTarget() {
    targetLog_ = dir_.filePath(QStringLiteral("target.log"));
    target_.setProcessChannelMode(QProcess::MergedChannels);
    target_.setStandardOutputFile(dir_.filePath(QStringLiteral("target.out")));
    target_.start(QStringLiteral("ip"), services_->Exec({QStringLiteral("python3"),
                                                         QStringLiteral(VANTREL_NETFAULT_DIR "/http-target"),
                                                         kServiceAddress, QStringLiteral("8080"), targetLog_}));
    return target_.waitForStarted(5000) && WaitForPort(kServiceAddress, 8080);
  }

  static bool WaitForPort(const QString& address, int port) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
      QTcpSocket probe;
      probe.connectToHost(address, static_cast<quint16>(port));
      if (probe.waitForConnected(500))
        return true;
      QThread::msleep(50);
    }
    return false;
  }

  // The retained state message of the station, as a new subscriber gets it.
  QString RetainedState() const {
    QString out;
    services_->Run({QStringLiteral("mosquitto_sub"), QStringLiteral("-h"), kServiceAddress, QStringLiteral("-p"),
                    QStringLiteral("1883"), QStringLiteral("-t"), QStringLiteral("vantrel/KFAULT1/state"),
                    QStringLiteral("-C"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("3")},
                   &out, 10000);
    return out.trimmed();
  }

  QStringList TargetRequests() const {
    QFile file(targetLog_);
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  Program& StartReceiver(const QByteArray& settings, bool withNamespaceFiles = false) {
    program_ = std::make_unique<Program>(dir_.filePath(QStringLiteral("rx%1").arg(++runs_)));
    QDir().mkpath(dir_.filePath(QStringLiteral("rx%1").arg(runs_)));
    program_->AddSettings(settings);
    // "ip netns exec" into the namespace it is already in, for its
    // /etc/netns files (the resolver's configuration).
    if (withNamespaceFiles)
      program_->WrapWith(QStringLiteral("ip"), receiver_->Exec({}));
    EXPECT_TRUE(program_->Start(systemtest::FreePort(), false)) << program_->Lines().join(QLatin1Char('\n')).toStdString();
    return *program_;
  }

  static int CountLines(Program& program, const QString& prefix) {
    int count = 0;
    for (const QString& line : program.Lines())
      count += line.startsWith(prefix) ? 1 : 0;
    return count;
  }

  std::unique_ptr<NetNamespace> receiver_;
  std::unique_ptr<NetNamespace> services_;
  std::unique_ptr<InsideNamespace> inside_;
  QTemporaryDir dir_;
  QProcess broker_;
  QProcess target_;
  QString targetLog_;
  int brokers_ = 0;
  std::unique_ptr<Program> program_;
  int runs_ = 0;
};

TEST_F(NetworkFaultTest, APartitionFromTheBrokerHoldsUpNoReplyAndTheLatestStateArrivesOnceItHeals) {
  ASSERT_TRUE(StartBroker());
  Program& program = StartReceiver(QStringLiteral("[Mqtt]\nHost=%1\nPort=1883\n").arg(kServiceAddress).toUtf8());
  ASSERT_TRUE(program.WaitForLine(QStringLiteral("MQTT: connected to ")));

  int upload = 0;
  const ReplyTimes before = Stream(program.Port(), 10000, 100, [&](int) { return UploadQuery(upload++); });
  ASSERT_TRUE(RetainedState().contains(StateTime(upload - 1))) << "healthy, the state is the latest upload's";

  ASSERT_TRUE(Partition());
  QElapsedTimer partition;
  partition.start();
  // Twenty seconds of uploads, one every 100 ms, while nothing reaches the
  // broker and nothing comes back.
  const ReplyTimes during = Stream(program.Port(), 20000, 100, [&](int) { return UploadQuery(upload++); });
  ASSERT_TRUE(Heal());
  const int latest = upload - 1;
  std::printf("[ partition ] %lld ms, %d uploads meanwhile\n", static_cast<long long>(partition.elapsed()),
              static_cast<int>(during.ms.size()) + during.missing);

  QElapsedTimer healed;
  healed.start();
  // The library's keepalive is 60 s and the backoff tops out at 60 s: well
  // within two minutes the broker holds the latest state.
  bool current = false;
  while (!current && healed.elapsed() < 150000) {
    current = RetainedState().contains(StateTime(latest));
    if (!current)
      program.WaitForLine(QStringLiteral("\x01"), 500); // reads the program's lines meanwhile
  }
  std::printf("[ partition ] the retained state was the latest upload's %lld ms after healing\n",
              static_cast<long long>(healed.elapsed()));
  for (const QString& line : program.Lines())
    if (line.startsWith(QStringLiteral("MQTT: ")))
      std::printf("[ partition ] stderr: %s\n", line.toUtf8().constData());
  EXPECT_TRUE(current) << RetainedState().toStdString();

  Print("without a fault", before);
  Print("broker partitioned", during);
  PrintRatio(before, during);
  ExpectNoReplyHeldUp(before);
  ExpectNoReplyHeldUp(during);
}

TEST_F(NetworkFaultTest, APartitionThatOutlivesTheBrokersSessionEndsInAReconnectWithinTheBackoff) {
  ASSERT_TRUE(StartBroker());
  Program& program = StartReceiver(QStringLiteral("[Mqtt]\nHost=%1\nPort=1883\n").arg(kServiceAddress).toUtf8());
  ASSERT_TRUE(program.WaitForLine(QStringLiteral("MQTT: connected to ")));
  int upload = 0;
  const ReplyTimes before = Stream(program.Port(), 5000, 100, [&](int) { return UploadQuery(upload++); });

  // Partitioned, and meanwhile the broker starts afresh (a restart, or a
  // session it gave up): the receiver's connection no longer exists there,
  // nor any retained state.
  ASSERT_TRUE(Partition());
  StopBroker();
  ASSERT_TRUE(StartBroker(false));
  const ReplyTimes during = Stream(program.Port(), 20000, 100, [&](int) { return UploadQuery(upload++); });
  const int latest = upload - 1;
  ASSERT_TRUE(Heal());
  QElapsedTimer healed;
  healed.start();
  const QString lost = QStringLiteral("MQTT: connection to %1:1883 lost").arg(kServiceAddress);
  const QString connected = QStringLiteral("MQTT: connected to %1:1883").arg(kServiceAddress);
  // The old connection is found dead at its next retransmission (the fresh
  // broker resets it), then the backoff starts at 1 s.
  ASSERT_TRUE(program.WaitForLine(lost, 60000)) << program.Lines().join(QLatin1Char('\n')).toStdString();
  const qint64 lostAfter = healed.elapsed();
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        program.WaitForLine(QStringLiteral("\x01"), 200);
        return CountLines(program, connected) == 2;
      },
      70000))
      << program.Lines().join(QLatin1Char('\n')).toStdString();
  const qint64 reconnectedAfter = healed.elapsed();
  bool current = false;
  while (!current && healed.elapsed() < 100000)
    current = RetainedState().contains(StateTime(latest));
  std::printf("[ broker restarted behind a partition ] lost %lld ms, reconnected %lld ms, the latest state retained "
              "%lld ms after healing\n",
              static_cast<long long>(lostAfter), static_cast<long long>(reconnectedAfter),
              static_cast<long long>(healed.elapsed()));
  for (const QString& line : program.Lines())
    if (line.startsWith(QStringLiteral("MQTT: ")))
      std::printf("[ broker restarted behind a partition ] stderr: %s\n", line.toUtf8().constData());
  EXPECT_TRUE(current) << "only the latest state waited, and went out on the new connection";
  EXPECT_LT(reconnectedAfter - lostAfter, 5000) << "the first retry comes after 1 s";

  Print("without a fault", before);
  Print("partitioned, broker restarted", during);
  PrintRatio(before, during);
  ExpectNoReplyHeldUp(before);
  ExpectNoReplyHeldUp(during);
}

} // namespace
} // namespace netfault

namespace netfault {
namespace {

TEST_F(NetworkFaultTest, ATargetWhosePacketsVanishIsGivenUpAt10SecondsAndTheNextUploadTriesAgain) {
  ASSERT_TRUE(StartTarget());
  const QString targetUrl = QStringLiteral("http://%1:8080/wx").arg(kServiceAddress);
  Program& program = StartReceiver(QStringLiteral("[Forward]\nTargets=%1\n").arg(targetUrl).toUtf8());
  const QString failed = QStringLiteral("Forward to %1 failed: ").arg(targetUrl);

  int upload = 0;
  const ReplyTimes before = Stream(program.Port(), 9000, 100, [&](int) { return UploadQuery(upload++); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !TargetRequests().isEmpty(); }, 10000))
      << "healthy, the target gets the uploads";
  ASSERT_EQ(CountLines(program, failed), 0);

  // Only SYNs and silence now: no reset tells the receiver anything.
  ASSERT_TRUE(Partition({QStringLiteral("tcp 8080")}));
  QElapsedTimer first;
  first.start();
  ASSERT_EQ(systemtest::Upload(program.Port(), systemtest::Request(UploadQuery(upload++))).size(), 87);
  // Uploads go on meanwhile, for most of the 10 s; only the newest of them
  // waits for the target.
  const ReplyTimes during = Stream(program.Port(), 9000, 100, [&](int) { return UploadQuery(upload++); });
  ASSERT_TRUE(program.WaitForLine(failed, 30000)) << program.Lines().join(QLatin1Char('\n')).toStdString();
  const qint64 givenUpAfter = first.elapsed();
  std::printf("[ blackhole ] the first forward was given up %lld ms after its upload\n",
              static_cast<long long>(givenUpAfter));
  EXPECT_EQ(CountLines(program, failed), 1) << "one line for the one attempt";
  EXPECT_GE(givenUpAfter, 9000) << "not before its 10 s";

  // The newest upload that waited is the next try: it fails the same way,
  // with a line of its own.
  QElapsedTimer second;
  second.start();
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        program.WaitForLine(QStringLiteral("\x01"), 200);
        return CountLines(program, failed) == 2;
      },
      30000))
      << program.Lines().join(QLatin1Char('\n')).toStdString();
  std::printf("[ blackhole ] the next try was given up %lld ms after the first\n",
              static_cast<long long>(second.elapsed()));
  for (const QString& line : program.Lines())
    if (line.startsWith(failed))
      std::printf("[ blackhole ] stderr: %s\n", line.toUtf8().constData());

  // Healed, the next upload reaches the target.
  ASSERT_TRUE(Heal());
  const int last = upload++;
  ASSERT_EQ(systemtest::Upload(program.Port(), systemtest::Request(UploadQuery(last))).size(), 87);
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return TargetRequests().join(QLatin1Char('\n')).contains(QString::fromLatin1(StationTime(last))); },
      15000));
  EXPECT_EQ(CountLines(program, failed), 2);

  Print("without a fault", before);
  Print("target blackholed", during);
  PrintRatio(before, during);
  ExpectNoReplyHeldUp(before);
  ExpectNoReplyHeldUp(during);
}

TEST_F(NetworkFaultTest, ANameServerThatNeverAnswersHoldsUpNoReplyAndGetsOneLinePerName) {
  // The resolver of the receiver's namespace points at the services' side,
  // where everything to port 53 vanishes.
  ASSERT_TRUE(receiver_->WriteEtcFile(QStringLiteral("resolv.conf"),
                                      QStringLiteral("nameserver %1\noptions timeout:2 attempts:2\n")
                                          .arg(kServiceAddress)
                                          .toUtf8()));
  ASSERT_TRUE(Partition({QStringLiteral("udp 53"), QStringLiteral("tcp 53")}));

  // Without anything outbound first: the replies as they are.
  Program& plain = StartReceiver({}, true);
  int upload = 0;
  const ReplyTimes before = Stream(plain.Port(), 10000, 100, [&](int) { return UploadQuery(upload++); });
  plain.Signal(SIGTERM);
  ASSERT_TRUE(plain.WaitForEnd());

  const QString broker = QStringLiteral("broker.vantrel.test");
  const QString targetUrl = QStringLiteral("http://target.vantrel.test:8080/wx");
  Program& program = StartReceiver(
      QStringLiteral("[Mqtt]\nHost=%1\nPort=1883\n[Forward]\nTargets=%2\n").arg(broker, targetUrl).toUtf8(), true);
  QElapsedTimer clock;
  clock.start();
  const ReplyTimes during = Stream(program.Port(), 15000, 100, [&](int) { return UploadQuery(upload++); });
  const QString mqttLine = QStringLiteral("MQTT: cannot connect to %1:1883").arg(broker);
  const QString forwardLine = QStringLiteral("Forward to %1 failed: ").arg(targetUrl);
  ASSERT_TRUE(program.WaitForLine(mqttLine, 60000)) << program.Lines().join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(program.WaitForLine(forwardLine, 60000)) << program.Lines().join(QLatin1Char('\n')).toStdString();
  std::printf("[ resolver ] both lines within %lld ms of the start\n", static_cast<long long>(clock.elapsed()));
  for (const QString& line : program.Lines())
    if (line.startsWith(QStringLiteral("MQTT: ")) || line.startsWith(QStringLiteral("Forward to ")))
      std::printf("[ resolver ] stderr: %s\n", line.toUtf8().constData());
  // The broker's name: one line however often the lookup is tried again.
  EXPECT_EQ(CountLines(program, mqttLine), 1);
  // The target's: one line per try, and a try waits for the one before
  // (at least the resolver's 2 s), never one line per upload.
  const int forwardLines = CountLines(program, forwardLine);
  EXPECT_GE(forwardLines, 1);
  EXPECT_LE(forwardLines, clock.elapsed() / 2000 + 1) << "a try per upload, not per finished try";

  Print("no outbound configured", before);
  Print("name server silent", during);
  PrintRatio(before, during);
  ExpectNoReplyHeldUp(before);
  ExpectNoReplyHeldUp(during);
}

// Every weather network at once behind a partition that drops every packet:
// eight requests (seven over HTTP, CWOP over APRS-IS) that never get an
// answer, or even a connection. The replies go on as without them, and each
// service prints one line when it gives up at 10 s, not one per upload.
TEST_F(NetworkFaultTest, EveryWeatherNetworkBlackholedHoldsUpNoReplyAndGetsOneLineEach) {
  ASSERT_TRUE(Partition());
  Program& plain = StartReceiver({});
  int upload = 0;
  const ReplyTimes before = Stream(plain.Port(), 6000, 100, [&](int) { return UploadQuery(upload++); });
  plain.Signal(SIGTERM);
  ASSERT_TRUE(plain.WaitForEnd());

  const QString url = QStringLiteral("http://%1:8080/x").arg(kServiceAddress);
  const QByteArray settings =
      QStringLiteral("[Station]\nLatitude=42.3408\nLongitude=-71.4764\n"
                     "[Wunderground]\nStation=KMYWX12\nKey=wukey\nUrl=%1\n"
                     "[Windy]\nStation=f0a1\nPassword=windypw\nUrl=%1\n"
                     "[PWSweather]\nStation=PWS1\nKey=pwskey\nUrl=%1\n"
                     "[WOW]\nSite=123456\nKey=654321\nUrl=%1\n"
                     "[AWEKAS]\nUser=ana\nPassword=awekaspw\nUrl=%1\n"
                     "[CWOP]\nStation=CW0003\nServer=%2:14580\n"
                     "[Weathercloud]\nId=wcid\nKey=wckey\nUrl=%1\n"
                     "[OpenWeatherMap]\nStation=owmstation\nKey=owmkey\nUrl=%1\n")
          .arg(url, kServiceAddress)
          .toUtf8();
  Program& program = StartReceiver(settings);
  const ReplyTimes during = Stream(program.Port(), 15000, 100, [&](int) { return UploadQuery(upload++); });
  const QStringList names = {QStringLiteral("Wunderground"), QStringLiteral("Windy"), QStringLiteral("PWSweather"),
                             QStringLiteral("WOW"),          QStringLiteral("AWEKAS"), QStringLiteral("CWOP"),
                             QStringLiteral("Weathercloud"), QStringLiteral("OpenWeatherMap")};
  for (const QString& name : names) {
    const QString line = name + QStringLiteral(" failed: no answer in 10 s");
    ASSERT_TRUE(program.WaitForLine(line, 30000)) << program.Lines().join(QLatin1Char('\n')).toStdString();
    // Weather Underground (Interval 0) tries again at once and fails the
    // same way: still the one line.
    EXPECT_EQ(CountLines(program, line), 1) << name.toStdString();
  }
  for (const QString& line : program.Lines())
    if (line.contains(QStringLiteral(" failed: ")))
      std::printf("[ services ] stderr: %s\n", line.toUtf8().constData());
  EXPECT_FALSE(program.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("wukey")));

  Print("no service configured", before);
  Print("eight services blackholed", during);
  PrintRatio(before, during);
  ExpectNoReplyHeldUp(before);
  ExpectNoReplyHeldUp(during);
}

} // namespace
} // namespace netfault
