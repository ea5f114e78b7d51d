#include "ui/VantrelDlg.h"

void CVantrelDlg::ShowReadings(const processing::RawReadings& readings) {
  // Takes the radio buttons into UnitMode; if an integer edit is rejected,
  // UnitMode keeps its earlier value and the panel is filled all the same.
  UpdateData(true);
  processing::FormatReadings(readings, UnitMode, ReadingTexts);
  UpdateData(false);
}
