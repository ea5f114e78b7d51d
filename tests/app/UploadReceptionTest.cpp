// Turning received bytes into uploads: gathering a request, the zero byte,
// the raw list, the log, the credentials, and uploads during a message box.

#include <algorithm>

#include <QDir>
#include <QFile>

#include "AppFixture.h"
#include "platform/Clock.h"
#include "ui/MessageBox.h"
#include "res/Resource.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

// Sends requests whole, in pieces, cut short or oversized and follows their bytes through the
// dialog: gathered until head and declared body are complete or the station goes quiet, shown in
// the raw list, split into pairs, written to the files and answered. Upload sends and waits for
// the reply, while Station leaves pieces and pauses to the test. Lists and files are mostly read
// after the reply, when the work on the upload is done. This helper widens bytes one to one for
// comparison with list entries; unsigned char keeps values above 127 from turning negative.
std::wstring Wide(const std::string& bytes) {
  std::wstring text;
  for (unsigned char c : bytes)
    text.push_back(c);
  return text;
}

QByteArray Fixture(const char* name) { return QByteArray::fromStdString(testsupport::ReadTestData(name)); }

TEST_F(DialogTest, ARequestInOnePieceIsOneUploadWithItsPairsListed) {
  StartDialog();
  const QByteArray request = Request("tempf=71.6&humidity=45&dateutc=2020-07-15%2010:10:40&action=updateraw");
  ASSERT_EQ(Upload(request).size(), 87);
  EXPECT_EQ(RawEntries(), std::vector<std::wstring>{Wide(request.toStdString())});
  // The pairs come back sorted by name, not in the order sent, and %20 stays as it is: the list
  // shows values undecoded.
  EXPECT_EQ(ParsedEntries(), (std::vector<std::wstring>{L"action = updateraw", L"dateutc = 2020-07-15%2010:10:40",
                                                        L"humidity = 45", L"tempf = 71.6"}));
}

TEST_F(DialogTest, RealStationRequestsSentInSmallPiecesAreOneUploadEach) {
  StartDialog();
  for (const char* name : {"acurite-hub-224.txt", "acurite-hub-224-wu.txt", "observerip-2.2.3.txt", "wh2600-2.2.5.txt"}) {
    SCOPED_TRACE(name);
    const QByteArray request = Fixture(name);
    ASSERT_FALSE(request.isEmpty());
    const int before = dlg_->RawList.rowCount();
    Station station(dlg_->Port);
    // Six pieces with pauses between them, as the first firmware sends.
    const int piece = static_cast<int>(request.size()) / 6 + 1;
    for (int at = 0; at < request.size(); at += piece) {
      station.Send(request.mid(at, piece));
      // The station's own pause between pieces: no condition to wait for.
      testsupport::Pump(30);
    }
    EXPECT_EQ(station.WaitForReply().size(), 87);
    // A second, partial upload would come after the idle time.
    EXPECT_FALSE(testsupport::WaitUntil([&] { return station.Received().size() > 87; }, 600)) << "exactly one reply";
    ASSERT_EQ(dlg_->RawList.rowCount(), before + 1);
  }
}

TEST_F(DialogTest, LongRequestsAndRequestsWithoutAnEndAreGatheredWithinBounds) {
  StartDialog();
  // 1500 bytes arriving whole: one upload, one reply.
  const QByteArray longQuery = "tempf=70&pad=" + QByteArray(1400, 'p');
  const QByteArray longRequest = Request(longQuery);
  ASSERT_GT(longRequest.size(), 1024);
  {
    Station station(dlg_->Port);
    station.Send(longRequest);
    EXPECT_EQ(station.WaitForReply().size(), 87);
    EXPECT_FALSE(testsupport::WaitUntil([&] { return station.Received().size() > 87; }, 600));
  }
  ASSERT_EQ(dlg_->RawList.rowCount(), 1);
  EXPECT_EQ(dlg_->RawList.stringList().value(0).toStdWString().size(), static_cast<std::size_t>(longRequest.size()));

  // A head that never ends with an empty line is taken after 500 ms quiet.
  {
    Station station(dlg_->Port);
    station.Send("GET /?tempf=60 HTTP/1.1\r\nHost: pc\r\n");
    // Well inside the 500 ms.
    EXPECT_FALSE(testsupport::WaitUntil([&] { return !station.Received().isEmpty(); }, 100))
        << "answered before the request could be complete";
    EXPECT_EQ(station.WaitForReply(87, 3000).size(), 87);
  }
  EXPECT_EQ(dlg_->RawList.rowCount(), 2);

  // 20000 bytes without an end: the first 16 KiB are one upload, the rest
  // another once the station goes quiet.
  {
    Station station(dlg_->Port);
    station.Send(QByteArray(20000, 'z'));
    EXPECT_EQ(station.WaitForReply(174, 5000).size(), 174);
  }
  ASSERT_EQ(dlg_->RawList.rowCount(), 4);
  std::vector<std::size_t> sizes;
  for (const std::wstring& entry : RawEntries())
    sizes.push_back(entry.size());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 16384u), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 20000u - 16384u), sizes.end());
}

TEST_F(DialogTest, ABodyDeclaredByContentLengthBelongsToTheUpload) {
  StartDialog();
  Station station(dlg_->Port);
  station.Send("POST /?tempf=50 HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234");
  EXPECT_FALSE(testsupport::WaitUntil([&] { return !station.Received().isEmpty(); }, 200));
  station.Send("56789");
  EXPECT_EQ(station.WaitForReply().size(), 87);
  ASSERT_EQ(dlg_->RawList.rowCount(), 1);
  const std::wstring entry = dlg_->RawList.stringList().value(0).toStdWString();
  EXPECT_EQ(entry.substr(entry.size() - 10), L"0123456789");
}

TEST_F(DialogTest, AStationThatClosesMidRequestGetsItsBytesHandled) {
  StartDialog();
  Station station(dlg_->Port);
  station.Send("GET /?tempf=55 HTTP/1.1\r\n");
  // disconnectFromHost sends what is still buffered before it closes, so the line reaches the
  // dialog although the close follows at once.
  station.Socket().disconnectFromHost();
  ASSERT_TRUE(WaitForUploads(1, 3000));
  EXPECT_EQ(ParsedEntries(), std::vector<std::wstring>{L"tempf = 55"});
}

TEST_F(DialogTest, AnEcowittPostInPiecesFillsTheFilesWithItsReadings) {
  Store(L"SaveLog", 1);
  StartDialog();
  // The gateway's request as captured, split where TCP may split it: in
  // the head, at the empty line and twice in the body.
  const QByteArray request = Fixture("ecowitt-wh2650a-1.6.8.txt");
  // Offset of the first body byte. A missing separator would give -1 + 4 = 3, which the next check
  // catches.
  const int body = static_cast<int>(request.indexOf("\r\n\r\n")) + 4;
  ASSERT_GT(body, 4);
  Station station(dlg_->Port);
  int at = 0;
  // The cuts are end offsets: the first piece is bytes 0 to 19, and the second stops between the
  // two line ends that form the empty line. After the third the head is complete, yet no reply may
  // come before the last.
  for (const int cut : {20, body - 2, body + 1, body + 300, static_cast<int>(request.size())}) {
    station.Send(request.mid(at, cut - at));
    at = cut;
    testsupport::Pump(30);
    if (cut < request.size()) {
      EXPECT_TRUE(station.Received().isEmpty()) << "answered after " << cut << " bytes";
    }
  }
  EXPECT_EQ(station.WaitForReply().size(), 87);
  // Longer than the 500 ms of quiet that ends an open request, so a leftover piece taken for a
  // second upload would have been answered by now.
  testsupport::Pump(600);
  EXPECT_EQ(station.Received().size(), 87) << "exactly one reply";

  // The raw list: head and body as received, the PASSKEY masked.
  const std::wstring passkey(32, L'X');
  ASSERT_EQ(RawEntries().size(), 1u);
  std::wstring shown = Wide(request.toStdString());
  shown.replace(shown.find(passkey), passkey.size(), L"****");
  EXPECT_EQ(RawEntries()[0], shown);
  // The parsed list: what the gateway sent, no name added.
  const std::vector<std::wstring> parsed = ParsedEntries();
  EXPECT_EQ(parsed.size(), 33u);
  for (const wchar_t* line : {L"PASSKEY = ****", L"tempinf = 66.0", L"model = WH2650", L"uv = 0"})
    EXPECT_NE(std::find(parsed.begin(), parsed.end(), line), parsed.end()) << testing::PrintToString(line);
  // The files get the readings under names such as these, but the list has to keep to the names
  // the gateway sent.
  for (const wchar_t* added : {L"indoortempf = 66.0", L"dewptf = 45.3", L"windchillf = 43.7", L"UV = 0"})
    EXPECT_EQ(std::find(parsed.begin(), parsed.end(), added), parsed.end()) << testing::PrintToString(added);

  // The files: the readings under the Weather Underground names.
  const std::string json = FileBytes(JsonPath());
  for (const char* member : {"\"indoorTemp\" : \"66.0\"", "\"barometer\" : \"29.565\"", "\"dewpoint\" : \"45.3\"",
                             "\"windchill\" : \"43.7\"", "\"UV\" : \"0\"", "\"softwaretype\" : \"WH2650A_V1.6.8\""})
    EXPECT_NE(json.find(member), std::string::npos) << member;
  EXPECT_NE(FileBytes(JsonPath() + ".csv").find(", 8.95, 14.76, 261, 11, 91, 13, 47.8, 29.565, 16, 17, 0.000, "),
            std::string::npos);
  // The log: the masked request, then the same JSON document.
  const std::string log = FileBytes(JsonPath() + ".log");
  EXPECT_EQ(log.find("XXXXXXXX"), std::string::npos);
  // Text mode writes a carriage return before each line feed, so a received CR LF becomes CR CR
  // LF.
  EXPECT_EQ(log.rfind("RAW received: POST / HTTP/1.1\r\r\nHOST: localhost\r\r\n", 0), 0u);
  EXPECT_NE(log.find("\r\r\n\r\r\nPASSKEY=****&stationtype=WH2650A_V1.6.8&"), std::string::npos);
  EXPECT_NE(log.find("JSON: " + json + "\r\n"), std::string::npos);
  // The panel: the indoor temperature, fed by tempinf.
  const std::wstring indoor = L"18.9 \u00BA" L"C";
  // (66.0 - 32) x 5 / 9 is 18.89, shown with one decimal as 18.9.
  EXPECT_NE(std::find(dlg_->ReadingTexts.begin(), dlg_->ReadingTexts.end(), indoor), dlg_->ReadingTexts.end());
}

TEST_F(DialogTest, AnEcowittPostCutShortIsAnsweredButWritesNothing) {
  Store(L"SaveLog", 1);
  StartDialog();
  const QByteArray request = Fixture("ecowitt-gw2000a-3.3.1.txt");
  testsupport::StderrCapture errors;
  Station station(dlg_->Port);
  // The gateway stops 100 bytes short and goes quiet.
  station.Send(request.left(request.size() - 100));
  EXPECT_EQ(station.WaitForReply(87, 3000).size(), 87);
  ASSERT_EQ(dlg_->RawList.rowCount(), 1);
  EXPECT_EQ(dlg_->RawList.stringList().value(0).toStdWString().find(L"XXXXXXXX"), std::wstring::npos);
  EXPECT_TRUE(ParsedEntries().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(JsonPath())));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(JsonPath() + ".csv")));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(JsonPath() + ".log")));
  EXPECT_NE(errors.Text().find("Vantrel: an Ecowitt upload refused: it was cut short, with 476 of the 576 bytes its "
                               "Content-Length declares; nothing written from it\n"),
            std::string::npos)
      << errors.Text();
}

TEST_F(DialogTest, TheUploadTextEndsAtTheFirstZeroByte) {
  StartDialog();
  // The length is passed because of the zero in the middle; without it QByteArray would stop there
  // and the end of the request would not be sent.
  const QByteArray request("GET /?tempf=70&hum\0idity=5 HTTP/1.1\r\n\r\n", 40);
  ASSERT_EQ(Upload(request).size(), 87);
  EXPECT_EQ(RawEntries(), std::vector<std::wstring>{L"GET /?tempf=70&hum"});
  EXPECT_TRUE(ParsedEntries().empty()) << "no space after the query in the text that is left";
}

TEST_F(DialogTest, RawListIsEmptiedWhenItHoldsTwentyOne) {
  StartDialog();
  for (int i = 0; i < 21; ++i)
    ASSERT_EQ(Upload(Request("n=" + QByteArray::number(i))).size(), 87);
  EXPECT_EQ(dlg_->RawList.rowCount(), 21);
  ASSERT_EQ(Upload(Request("n=last")).size(), 87);
  EXPECT_EQ(RawEntries(), std::vector<std::wstring>{Wide(Request("n=last").toStdString())});
}

TEST_F(DialogTest, LogGetsRawThenJsonLinesWithTextModeLineEnds) {
  Store(L"SaveLog", 1);
  const std::string log = JsonPath() + ".log";
  {
    QFile existing(QString::fromStdString(log));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept\r\n");
  }
  StartDialog();
  const QByteArray first = Request("tempf=70");
  const QByteArray second = "GET /?tempf=71 HTTP/1.1\n\n"; // bare line feeds
  ASSERT_EQ(Upload(first).size(), 87);
  ASSERT_EQ(Upload(second).size(), 87);

  const std::string bytes = FileBytes(log);
  // The request ends with CR LF CR LF and the log adds a line feed. In text mode that is CR CR LF
  // twice, then CR LF. The bare line feeds of the second request become plain CR LF.
  const std::string rawFirst = "RAW received: GET /weatherstation/updateweatherstation.php?tempf=70 HTTP/1.1\r\r\n"
                               "Host: pc\r\r\n\r\r\n\r\n";
  const std::string rawSecond = "RAW received: GET /?tempf=71 HTTP/1.1\r\n\r\n\r\n";
  // Each search starts where the previous one matched, so the order raw, JSON, raw, JSON is
  // checked as well. After a miss the later searches start at npos and miss too, which the asserts
  // below catch.
  const std::size_t a = bytes.find(rawFirst);
  const std::size_t b = bytes.find("JSON: ", a);
  const std::size_t c = bytes.find(rawSecond, b);
  const std::size_t d = bytes.find("JSON: ", c);
  EXPECT_EQ(bytes.rfind("kept\r\n", 0), 0u) << "earlier content stays";
  EXPECT_EQ(a, 6u);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), " }\r\n");
}

TEST_F(DialogTest, LoggingFollowsTheCheckBoxAtTheMomentOfTheUpload) {
  StartDialog();
  const std::string log = JsonPath() + ".log";
  ASSERT_EQ(Upload(Request("tempf=70")).size(), 87);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(log)));

  // The click opens a message box and waits for it, so the observer that closes it has to be in
  // place first.
  ui::MessageBox::SetObserverForTesting([](const QString&) { ui::MessageBox::CloseOpen(); });
  Click(res::IDC_SAVE_LOG);
  ASSERT_EQ(Upload(Request("tempf=71")).size(), 87);
  EXPECT_NE(FileBytes(log).find("RAW received: GET /weatherstation/updateweatherstation.php?tempf=71"),
            std::string::npos);
}

TEST_F(DialogTest, AMissingLogFolderSkipsTheLogButNotTheUpload) {
  Store(L"SaveLog", 1);
  Store(L"DefaultPath", dir_.path().toStdWString() + L"/missing/ws1001.json");
  StartDialog();
  ASSERT_EQ(Upload(Request("tempf=70")).size(), 87);
  EXPECT_EQ(dlg_->RawList.rowCount(), 1);
  EXPECT_EQ(ParsedEntries(), std::vector<std::wstring>{L"tempf = 70"});
  EXPECT_FALSE(QDir(dir_.filePath("missing")).exists()) << "the program does not create folders";
}

TEST_F(DialogTest, CredentialsAreMaskedOnScreenAndInTheLogButNotInTheReadings) {
  Store(L"SaveLog", 1);
  StartDialog();
  const QByteArray request = Request("ID=KXXXX&PASSWORD=s3cret&passkey=abc&tempf=70");
  ASSERT_EQ(Upload(request).size(), 87);
  // PASSWORD and passkey both lose their values, so the case of a name does not matter. Names,
  // order and the ID stay as sent.
  const std::wstring shown = L"GET /weatherstation/updateweatherstation.php?ID=KXXXX&PASSWORD=****&passkey=****"
                             L"&tempf=70 HTTP/1.1\r\nHost: pc\r\n\r\n";
  EXPECT_EQ(RawEntries(), std::vector<std::wstring>{shown});
  // The order ignores case: passkey comes before PASSWORD because k comes before w, while a
  // comparison by character code would put the capitals first.
  EXPECT_EQ(ParsedEntries(),
            (std::vector<std::wstring>{L"ID = KXXXX", L"passkey = ****", L"PASSWORD = ****", L"tempf = 70"}));
  const std::string log = FileBytes(JsonPath() + ".log");
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find("abc"), std::string::npos);
  EXPECT_NE(log.find("PASSWORD=****&passkey=****"), std::string::npos);
}

TEST_F(DialogTest, AClockThatCannotBeConvertedLeavesThatUploadUnanswered) {
  StartDialog();
  platform::SetTimeForTesting(std::numeric_limits<std::int64_t>::max());
  Station station(dlg_->Port);
  station.Send(Request("tempf=70"));
  ASSERT_TRUE(WaitForUploads(1));
  EXPECT_FALSE(testsupport::WaitUntil([&] { return !station.Received().isEmpty(); }, 300));
  EXPECT_FALSE(dlg_->UploadReceiver().RefreshTimer().isActive());
  EXPECT_EQ(ParsedEntries(), std::vector<std::wstring>{L"tempf = 70"}) << "parsing came before the error";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(JsonPath())));

  platform::SetTimeForTesting(std::nullopt);
  EXPECT_EQ(Upload(Request("tempf=71")).size(), 87) << "the receiver goes on";
}

TEST_F(DialogTest, UploadsAreAnsweredWhileAMessageBoxIsOpen) {
  StartDialog();
  QByteArray replyDuringBox;
  std::wstring boxText;
  // The observer runs while the box is open, so this upload is handled in an event loop nested
  // inside the click. The click returns after the box has closed, which is why the results can be
  // compared right below it.
  ui::MessageBox::SetObserverForTesting([&](const QString& text) {
    boxText = text.toStdWString();
    replyDuringBox = Upload(Request("tempf=64"));
    ui::MessageBox::CloseOpen();
  });
  Click(res::IDC_SAVE_LOG);
  EXPECT_EQ(boxText, L"Guardando log: " + JsonPathW() + L".log");
  EXPECT_EQ(replyDuringBox.size(), 87);
  EXPECT_EQ(ParsedEntries(), std::vector<std::wstring>{L"tempf = 64"});
  EXPECT_TRUE(QFile::exists(QString::fromStdString(JsonPath() + ".log"))) << "the box's new state was read first";
}

TEST_F(DialogTest, ThePortMessageIsNeverStackedAndOldFieldsAreKept) {
  StartDialog();
  SetControlText(res::IDC_PORT, L"8o");
  SetControlText(res::IDC_REFRESH, L"9");
  int boxes = 0;
  int depth = 0;
  int deepest = 0;
  QByteArray innerReply;
  ui::MessageBox::SetObserverForTesting([&](const QString&) {
    ++boxes;
    // depth counts the boxes open at one moment, boxes those opened in total. Both checks expect
    // 1, so the second failed read has to stay silent.
    deepest = std::max(deepest, ++depth);
    // Limiting the inner upload to the first box keeps uploads from nesting without end if another
    // box did open.
    if (boxes == 1) {
      // A second upload while the first one's message is open: it reads the
      // controls too, fails, and must not open a second box.
      innerReply = Upload(Request("tempf=2"));
    }
    --depth;
    ui::MessageBox::CloseOpen();
  });
  // The message opens while the test waits for this station, so the observer and its inner upload
  // run to their end within that wait.
  Station outer(dlg_->Port);
  outer.Send(Request("tempf=1"));
  // The inner upload's connection displaced the outer one while its message
  // was open, so only the inner one is answered.
  EXPECT_TRUE(outer.WaitForClose());
  EXPECT_TRUE(outer.Received().isEmpty());
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(innerReply.size(), 87);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(dlg_->Port, port_);
  EXPECT_EQ(dlg_->RefreshSeconds, 5) << "fields after the port are not read";
  EXPECT_EQ(ControlText(res::IDC_PORT), std::to_wstring(port_)) << "the write puts the old port back";
}

} // namespace
} // namespace apptest
