#pragma once
// The controls' numbers. Each control of the window's form
// (ui/VantrelDlg.ui) is named "ctl" and its number, so tests and tools find
// it by the name it has always had.

namespace res {

// The "Close" button: the cancel command, as Esc.
constexpr int IDC_CLOSE = 2;
constexpr int IDC_RAW_LIST = 1000;
constexpr int IDC_PORT = 1002;
constexpr int IDC_STATUS = 1003;
constexpr int IDC_PATH = 1005;
constexpr int IDC_PARSED_LIST = 1007;
constexpr int IDC_REFRESH = 1008;
constexpr int IDC_RAW = 1009;
constexpr int IDC_METRIC = 1010;
// 1011 is not used.
constexpr int IDC_READING_FIRST = 1012; // 1012-1015, then 1017-1028
constexpr int IDC_SAVE_PREFS = 1016;
constexpr int IDC_SAVE_LOG = 1029;
constexpr int IDC_FILE_PATH = 12324;

// The sixteen readings edits in exchange order.
constexpr int ReadingControlIds[16] = {1012, 1013, 1014, 1015, 1017, 1018, 1019, 1020,
                                       1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028};

} // namespace res
