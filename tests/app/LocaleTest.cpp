// Users with a German or Spanish locale write decimals with a comma. The
// station's numbers, the files and the readings panel must keep the point.
// ctest runs this test once more with LC_ALL=de_DE.UTF-8 set before the
// application object is made, which is where Qt adopts the user's locale.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AppFixture.h"
#include "res/Resource.h"

namespace apptest {
namespace {

TEST_F(DialogTest, NumbersKeepThePointWhateverTheUsersLocale) {
  const char* wanted = std::getenv("LC_ALL");
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (wanted != nullptr && std::strncmp(wanted, "de_DE", 5) == 0 &&
      (ctype == nullptr || std::strncmp(ctype, "de_DE", 5) != 0))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (enable it in /etc/locale.gen and run locale-gen)";

  StartDialog();
  ASSERT_EQ(Upload(Request("tempf=70.5&humidity=50&baromin=29.92&windspeedmph=3.4")).size(), 87);
  EXPECT_EQ(ControlText(res::IDC_READING_FIRST), L"21.4 \u00baC") << "70.5 read whole and shown with a point";
  const std::string json = FileBytes(JsonPath());
  EXPECT_NE(json.find("\"outsideTemp\" : \"70.5\""), std::string::npos) << json;
  // Every computed index has a point and no comma.
  for (const char* member : {"\"realfeel\" : \"", "\"heatindex\" : \""}) {
    const std::size_t at = json.find(member);
    ASSERT_NE(at, std::string::npos) << member;
    const std::size_t start = at + std::strlen(member);
    const std::string value = json.substr(start, json.find('"', start) - start);
    EXPECT_NE(value.find('.'), std::string::npos) << member << value;
    EXPECT_EQ(value.find(','), std::string::npos) << member << value;
  }
}

} // namespace
} // namespace apptest
