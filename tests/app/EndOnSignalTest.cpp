// Ending on a termination signal from inside the dialog's modal run: a
// message box that waits in its own loop is closed, the station that is
// sending is answered, and the modal run ends as the Close button ends it.

#include <QTimer>

#include "AppFixture.h"
#include "ui/MessageBox.h"
#include "support/TestSupport.h"

namespace apptest {
namespace {

TEST_F(DialogTest, EndingOnASignalClosesAnOpenMessageBoxAnswersTheStationAndEndsTheModalRun) {
  dlg_ = std::make_unique<CVantrelDlg>();
  std::unique_ptr<Station> station;
  bool boxReturned = false;
  int endedWith = -1;
  // A safety net: the test fails instead of hanging if the end never comes.
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] { dlg_->done(99); });
  safety.start(20000);
  QTimer::singleShot(0, [&] {
    station = std::make_unique<Station>(dlg_->Port);
    // Half a request: the station is in the middle of its upload.
    station->Send("GET /weatherstation/updateweatherstation.php?tempf=12.5&humidity=80 HTTP/1.1\r\nHost");
    QTimer::singleShot(100, [&] { dlg_->EndOnSignal(); });
    ui::MessageBox::Show(dlg_.get(), QStringLiteral("Any message"));
    boxReturned = true;
  });
  endedWith = dlg_->exec();

  EXPECT_EQ(endedWith, QDialog::Rejected);
  EXPECT_TRUE(boxReturned) << "the message box was closed";
  EXPECT_FALSE(ui::MessageBox::IsOpen());
  ASSERT_NE(station, nullptr);
  EXPECT_EQ(station->WaitForReply().size(), 87) << "the upload in hand is answered";
  EXPECT_TRUE(station->WaitForClose(5000)) << "and its connection closed";
  EXPECT_FALSE(dlg_->UploadReceiver().HasConnection());
  EXPECT_NE(FileBytes(JsonPath()).find("\"outsideTemp\" : \"12.5\""), std::string::npos);
}

} // namespace
} // namespace apptest
