// From one upload text to the lists, the output files and the panel.

#include "platform/Clock.h"
#include "processing/OutputDocuments.h"
#include "processing/OutputFiles.h"
#include "processing/OutputRecordBuilder.h"
#include "processing/QueryParser.h"
#include "processing/UploadTime.h"
#include "ui/VantrelDlg.h"

#include <ctime>

CVantrelDlg::ProcessedUpload CVantrelDlg::ProcessUpload(processing::ParsedUpload parsed) {
  // 1. The pairs the station sent, their credentials already masked. The
  //    list is emptied and refilled; lines an earlier upload left as they
  //    are stay untouched on the screen.
  ParsedList.setStringList(ui::ToStringList(parsed.listLines));
  const processing::RawReadings& readings = parsed.readings;

  // 2. The record, with every time text of the upload from one clock
  //    reading. A clock that cannot be converted stops the upload here.
  //    Converted to local time once: the zone is read once per upload.
  const std::int64_t uploadTime = platform::CurrentTime();
  const std::tm local = processing::LocalTime(uploadTime);
  processing::OutputRecord& record = UploadRecord;
  processing::BuildOutputRecord(readings, local, record);

  // 3. The files. JSON and CSV are finished only after the panel is filled.
  const std::wstring csv = processing::BuildCsvRecord(readings, local);
  const std::wstring json = processing::BuildJsonDocument(record);
  processing::PendingOutputs outputs =
      processing::WriteOutputFiles(Files, OutputPath, SaveLogFlag != 0, json, csv);

  // 4. The readings panel, from the raw pairs.
  ShowReadings(readings);

  outputs.Close(); // the CSV file first, then the JSON file
  return {std::move(parsed.readings), uploadTime};
}
