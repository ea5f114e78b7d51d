// The listener, its port fallback and status texts, the connection's life,
// and the reply.

#include <QCoreApplication>
#include <QTcpServer>

#include "AppFixture.h"
#include "link/UploadReply.h"
#include "res/Resource.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

// Talks to a running dialog over loopback TCP and checks when it listens, answers and hangs up.
// The dialog takes the configured port or one of the nine after it, serves one station at a time,
// answers an upload with these 87 bytes and starts RefreshTimer, which closes the connection when
// it runs out. Tests store port, path or rate before StartDialog, because the dialog loads them at
// its start, and act as the station through Station or Upload. The length is passed explicitly
// because the reply ends with a zero byte, which a plain C string would lose.
const QByteArray ExpectedReply("\nHTTP/1.1 200 OK\nServer: Brindlecove\nContent - Type: text / html\n\n"
                               "Procesado correcto\n\n\0",
                               87);

std::wstring Listening(int port) { return L"Escoltant en el port " + std::to_wstring(port) + L"..."; }

TEST_F(DialogTest, ListensOnTheConfiguredPortAndAnswersEveryUploadWithTheFixedReply) {
  StartDialog();
  EXPECT_EQ(dlg_->Port, port_);
  EXPECT_FALSE(dlg_->UploadReceiver().FallbackPort().has_value());
  EXPECT_EQ(dlg_->OutputPath, JsonPathW());
  EXPECT_EQ(dlg_->StatusText, Listening(port_));
  EXPECT_EQ(ControlText(res::IDC_STATUS), Listening(port_));
  EXPECT_EQ(ControlText(res::IDC_PORT), std::to_wstring(port_));

  const QByteArray reply = Upload(Request("tempf=70.5&humidity=50&action=updateraw"));
  EXPECT_EQ(reply, ExpectedReply);
  ASSERT_EQ(reply.size(), 87);
  EXPECT_EQ(reply.front(), '\n');
  EXPECT_EQ(reply.back(), '\0');
  EXPECT_EQ(dlg_->StatusText, L"Connected: 127.0.0.1");
  EXPECT_EQ(ControlText(res::IDC_STATUS), L"Connected: 127.0.0.1");
}

TEST_F(DialogTest, FallsBackToTheNextFreePortAndMarksTheOutputPath) {
  struct Case {
    std::wstring configuredName; // inside the temporary folder
    std::wstring expectedName;   // with %P for the port really used
  };
  const std::vector<Case> cases = {
      {L"ws1001.json", L"ws1001_p%P.json"},
      {L"station.data/ws.v2.json", L"station.data/ws.v2_p%P.json"},
      {L"station.data/ws1001", L"station.data/ws1001_p%P"}, // no '.' in the file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.configuredName.begin(), c.configuredName.end()));
    const std::wstring folder = dir_.path().toStdWString() + L"/";
    Store(L"DefaultPath", folder + c.configuredName);
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port_)));

    StartDialog();
    const int used = port_ + 1;
    std::wstring expected = folder + c.expectedName;
    expected.replace(expected.find(L"%P"), 2, std::to_wstring(used));
    EXPECT_EQ(dlg_->Port, used);
    EXPECT_EQ(dlg_->UploadReceiver().FallbackPort(), used);
    EXPECT_EQ(dlg_->OutputPath, expected);
    EXPECT_EQ(dlg_->StatusText, Listening(used));
    EXPECT_EQ(ControlText(res::IDC_PATH), expected);
    EXPECT_EQ(Upload(Request("tempf=70")), ExpectedReply);
    dlg_.reset();
  }
}

TEST_F(DialogTest, NoListenerWhenAllTenPortsAreTakenButTheProgramGoesOn) {
  std::vector<std::unique_ptr<QTcpServer>> squatters;
  for (int p = port_; p < port_ + 10; ++p) {
    // A QTcpServer can be neither copied nor moved, hence the pointers. The vector keeps the ports
    // taken until the test ends.
    squatters.push_back(std::make_unique<QTcpServer>());
    ASSERT_TRUE(squatters.back()->listen(QHostAddress::AnyIPv4, static_cast<quint16>(p)));
  }
  StartDialog();
  EXPECT_EQ(dlg_->Port, port_);
  EXPECT_EQ(dlg_->OutputPath, JsonPathW());
  const std::wstring prefix = L"No s'ha pogut escoltar en cap port del " + std::to_wstring(port_) + L" al " +
                              std::to_wstring(port_ + 9) + L": ";
  EXPECT_EQ(dlg_->StatusText.rfind(prefix, 0), 0u) << std::string(dlg_->StatusText.begin(), dlg_->StatusText.end());
  EXPECT_GT(dlg_->StatusText.size(), prefix.size()) << "the system's reason is named";
  EXPECT_EQ(ControlText(res::IDC_STATUS), dlg_->StatusText);
}

TEST_F(DialogTest, PortsOutsideTheTcpRangeAreNeverCutTo16BitsOrTakenAsAnyPort) {
  // 65536 + port_ would reach port_ if it were cut to 16 bits; 2147483647
  // would overflow when the fallback adds to it.
  for (const int stored : {65536 + port_, 2147483647, -20}) {
    SCOPED_TRACE(stored);
    Store(L"DefaultPort", stored);
    StartDialog();
    EXPECT_EQ(dlg_->Port, stored);
    EXPECT_EQ(dlg_->StatusText.rfind(L"No s'ha pogut escoltar en cap port del " + std::to_wstring(stored), 0), 0u);
    // With port_ 20000 the first stored value is 85536, whose low 16 bits are 20000 again, so a
    // connection made here would show that the number had been cut.
    Station station(port_);
    EXPECT_FALSE(station.Connected()) << "nothing may listen on the low 16 bits";
    dlg_.reset();
  }
}

TEST_F(DialogTest, TimerClosesTheConnectionRefreshSecondsAfterTheLastReply) {
  // Two seconds, with pauses of 1.2: a loaded machine may oversleep a
  // pause by most of a second before the check goes wrong.
  Store(L"DefaultRate", 2);
  StartDialog();
  Station station(dlg_->Port);
  station.Send(Request("tempf=70"));
  ASSERT_EQ(station.WaitForReply().size(), 87);
  EXPECT_TRUE(dlg_->UploadReceiver().RefreshTimer().isActive());

  // A second upload on the same connection restarts the countdown.
  ASSERT_FALSE(testsupport::WaitUntil([&] { return !station.Connected(); }, 1200));
  station.Send(Request("tempf=71"));
  ASSERT_EQ(station.WaitForReply(174).size(), 174);
  EXPECT_FALSE(testsupport::WaitUntil([&] { return !station.Connected(); }, 1200))
      << "closed before a full period after the last reply";
  EXPECT_TRUE(station.WaitForClose(5000));
  EXPECT_FALSE(dlg_->UploadReceiver().HasConnection());
  EXPECT_FALSE(dlg_->UploadReceiver().RefreshTimer().isActive());
  EXPECT_EQ(dlg_->StatusText, L"Connected: 127.0.0.1") << "the status keeps the last connection";
}

TEST_F(DialogTest, RefreshTimeOfZeroOrLessClosesRightAfterTheWholeReply) {
  for (const int seconds : {0, -3}) {
    SCOPED_TRACE(seconds);
    Store(L"DefaultRate", seconds);
    StartDialog();
    Station station(dlg_->Port);
    station.Send(Request("tempf=70"));
    EXPECT_TRUE(station.WaitForClose(3000));
    EXPECT_EQ(station.Received(), ExpectedReply);
    EXPECT_FALSE(dlg_->UploadReceiver().HasConnection());
    EXPECT_FALSE(dlg_->UploadReceiver().RefreshTimer().isActive());
    dlg_.reset();
  }
}

TEST_F(DialogTest, HugeRefreshTimeKeepsTheConnectionWithTheLongestPeriod) {
  Store(L"DefaultRate", 2147483647); // x 1000 leaves the 32-bit range
  StartDialog();
  Station station(dlg_->Port);
  station.Send(Request("tempf=70"));
  ASSERT_EQ(station.WaitForReply().size(), 87);
  EXPECT_TRUE(dlg_->UploadReceiver().RefreshTimer().isActive());
  EXPECT_FALSE(testsupport::WaitUntil([&] { return !station.Connected(); }, 200));
}

TEST_F(DialogTest, ANewConnectionReplacesTheEarlierOneAndStopsItsCountdown) {
  Store(L"DefaultRate", 1);
  StartDialog();
  Station first(dlg_->Port);
  first.Send(Request("tempf=70"));
  ASSERT_EQ(first.WaitForReply().size(), 87);
  // Most of the first countdown.
  ASSERT_FALSE(testsupport::WaitUntil([&] { return !first.Connected(); }, 800));

  Station second(dlg_->Port);
  ASSERT_TRUE(first.WaitForClose(3000))
      << "the earlier connection is closed at the accept";
  EXPECT_FALSE(dlg_->UploadReceiver().RefreshTimer().isActive()) << "the earlier countdown must not cut the new connection short";
  // Past where the old countdown would have ended.
  EXPECT_FALSE(testsupport::WaitUntil([&] { return !second.Connected(); }, 600));
  second.Send(Request("tempf=71"));
  EXPECT_EQ(second.WaitForReply(), ExpectedReply);
  EXPECT_TRUE(second.WaitForClose(3000));
}

TEST_F(DialogTest, TimerWithoutAConnectionOnlyStopsItself) {
  StartDialog();
  dlg_->UploadReceiver().RefreshTimer().start(10);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !dlg_->UploadReceiver().RefreshTimer().isActive(); }));
  EXPECT_FALSE(dlg_->UploadReceiver().HasConnection());
  EXPECT_EQ(dlg_->StatusText, Listening(port_));
}

TEST_F(DialogTest, StationClosingItsEndIsNoUpload) {
  StartDialog();
  {
    Station station(dlg_->Port);
    ASSERT_TRUE(station.Connected());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dlg_->UploadReceiver().HasConnection(); }));
    station.Close();
    // The close is no upload and starts no countdown.
    EXPECT_FALSE(testsupport::WaitUntil(
        [&] { return dlg_->RawList.rowCount() > 0 || dlg_->UploadReceiver().RefreshTimer().isActive(); }, 300));
  }
  EXPECT_EQ(dlg_->RawList.rowCount(), 0);
  EXPECT_FALSE(dlg_->UploadReceiver().RefreshTimer().isActive());
  EXPECT_TRUE(dlg_->UploadReceiver().HasConnection()) << "the object stays until timer 1 or the next accept";
}

TEST_F(DialogTest, AConnectionOpenWhenTheDialogEndsIsClosed) {
  StartDialog();
  Station station(dlg_->Port);
  station.Send(Request("tempf=70"));
  ASSERT_EQ(station.WaitForReply().size(), 87);
  dlg_.reset();
  EXPECT_TRUE(station.WaitForClose(3000));
}

TEST_F(DialogTest, BadInputLeavesTheReceiverRunningAndConsistent) {
  Store(L"DefaultRate", 1);
  StartDialog();
  const QByteArray noSpace(1024, 'x');
  const std::vector<QByteArray> inputs = {
      QByteArray("\x00\x01\x02\xff garbage \r\n\r\n", 17),
      QByteArray(5, '\0') + "\r\n\r\n",
      noSpace + "\r\n\r\n",
      "?&&&=&==&-9999 \r\n\r\n",
      QByteArray(3000, '?') + "\n\n",
  };
  for (const QByteArray& input : inputs)
    EXPECT_EQ(Upload(input), ExpectedReply);
  // Connections that send nothing, or close at once, in a row.
  for (int i = 0; i < 20; ++i) {
    Station station(dlg_->Port);
    if (i % 2 == 0)
      station.Close();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(Upload(Request("tempf=70")), ExpectedReply);
  EXPECT_EQ(dlg_->RawList.rowCount(), static_cast<int>(inputs.size()) + 1);
}

} // namespace
} // namespace apptest
