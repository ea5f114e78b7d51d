// The weather networks in the program as it runs: its sections read at
// start, the ones that cannot run named once, and a station's upload
// reaching a service (a stand-in on loopback) with the service's own
// credentials, never the station's.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <string>

#include "ProgramFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace {

TEST(ServicesSystemTest, SectionsAreReadAtStartAndAnUploadReachesTheService) {
  testsupport::LoopbackHttpServer wu;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Program program(dir.path());
  program.AddSettings(QStringLiteral("[Services]\nVerbose=1\n"
                                     "[Wunderground]\nStation=KMYWX12\nKey=wukey\nUrl=%1\n"
                                     "[Windy]\nStation=f0a1\n"
                                     "[WOW]\nSite=123456\nKey=12345\n"
                                     "[PWSweather]\nStation=PWS1\nKey=pwskey\nInterval=10\nUrl=http://127.0.0.1:9/p\n"
                                     "[CWOP]\nStation=CW0003\n")
                          .arg(QString::fromStdString(wu.Base("/weatherstation/updateweatherstation.php")))
                          .toUtf8());
  ASSERT_TRUE(program.Start(FreePort(), false)) << program.Lines().join('\n').toStdString();
  for (const char* line :
       {"Windy: Password= is not set; not used", "WOW: Key= is not the six-digit authentication PIN; not used",
        "PWSweather: Interval=10 is below the least the service allows; 60 s is used",
        "CWOP: its weather report needs Station Latitude= and Longitude=; not used",
        "Wunderground: each upload goes on to "})
    EXPECT_TRUE(program.WaitForLine(QString::fromLatin1(line), 5000)) << line << "\n"
                                                                      << program.Lines().join('\n').toStdString();

  ASSERT_EQ(Upload(program.Port(), Request("ID=KSTATION&PASSWORD=stationpw&tempf=-4.6&humidity=50"
                                           "&dateutc=2027-01-04%2013:05:42&softwaretype=x&action=updateraw"))
                .size(),
            87);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return wu.requests.size() == 1; }, 10000));
  const std::string line = wu.RequestLine(0);
  EXPECT_EQ(line.rfind("GET /weatherstation/updateweatherstation.php?ID=KMYWX12&PASSWORD=wukey&dateutc=", 0), 0u)
      << line;
  EXPECT_NE(line.find("&tempf=-4.6&humidity=50&softwaretype=vantrel-"), std::string::npos) << line;
  EXPECT_EQ(line.find("stationpw"), std::string::npos);
  EXPECT_EQ(line.find("KSTATION"), std::string::npos);
  EXPECT_TRUE(program.WaitForLine(QStringLiteral("Wunderground: taken in "), 5000))
      << program.Lines().join('\n').toStdString();
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForEnd());
  EXPECT_FALSE(program.Lines().join('\n').contains(QStringLiteral("wukey")));
}

} // namespace
} // namespace systemtest
