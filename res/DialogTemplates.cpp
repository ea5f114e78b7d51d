/*
 * Lays out the main window as compile-time data: one array holds its controls and one template
 * ties that array to the caption, font, size and frame. The array's order is the tab order, so
 * moving a row changes how the keyboard walks the window even when nothing moves on screen. Labels
 * and the edits beside them are separate rows, matched only by their coordinates and by the
 * repeated label text.
 */
#include "res/DialogTemplates.h"

#include <array>

#include "res/Resource.h"

namespace res {
namespace {

namespace st = style;

// Shared by the boxes the user types in; the status box adds ReadOnly to it and so keeps the
// border and its tab stop.
constexpr unsigned EditStyle = st::Border | st::TabStop | st::AutoHScroll;
constexpr unsigned ReadingStyle = st::ReadOnly | st::TabStop | st::AutoHScroll; // no border
// No bits at all, so labels are not tab stops.
constexpr unsigned Label = 0;

// Readings edits 1013-1015 and 1017-1028 stand one every 16 units from y 44.
// A screen reader names each after the label on its left.
constexpr ControlTemplate Reading(int k, const wchar_t* label) {
  // The id index is k + 1 because entry 0 belongs to the first reading, written out by hand in the
  // table since its y of 29 and height of 12 do not fit the 16-unit pitch. Reading(3) takes id
  // entry 4 and y 44 + 48 = 92, level with "Wind Speed". Only the pointer to the label is kept, so
  // pass a string literal.
  return {ControlKind::Edit, ReadingControlIds[k + 1], L"", 389, 44 + 16 * k, 73, 14, ReadingStyle, label};
}

// Change the count with the rows: one row too many does not compile, but one too few leaves a
// zeroed entry at the end, a push button with id 0 and null text, which ControlTemplate forbids.
constexpr std::array<ControlTemplate, 47> MainControls = {{
    {ControlKind::PushButton, IDC_CLOSE, L"Close", 7, 276, 50, 14, st::TabStop},
    {ControlKind::ListBox, IDC_RAW_LIST, L"", 7, 49, 116, 220,
     st::Border | st::VScroll | st::HScroll | st::TabStop | st::Notify | st::Sort | st::NoIntegralHeight,
     L"Requests"},
    {ControlKind::Edit, IDC_PORT, L"", 213, 276, 40, 14, EditStyle, L"Port"},
    {ControlKind::Edit, IDC_STATUS, L"", 7, 28, 116, 14, EditStyle | st::ReadOnly, L"Status"},
    {ControlKind::Static, StaticId, L"Port", 197, 278, 14, 8, Label},
    {ControlKind::Edit, IDC_PATH, L"", 7, 7, 248, 14, EditStyle, L"File Path"},
    {ControlKind::PushButton, IDC_FILE_PATH, L"File Path", 257, 7, 50, 14, st::TabStop},
    {ControlKind::ListBox, IDC_PARSED_LIST, L"", 129, 28, 177, 241,
     st::Border | st::VScroll | st::TabStop | st::Notify | st::Sort | st::NoIntegralHeight, L"Values"},
    {ControlKind::Edit, IDC_REFRESH, L"", 119, 276, 40, 14, EditStyle, L"Max. refresh rate"},
    {ControlKind::Static, StaticId, L"Max. refresh rate", 61, 278, 58, 8, Label},
    {ControlKind::Static, StaticId, L"seconds", 162, 278, 27, 8, Label},
    {ControlKind::Static, StaticId, L"Outdoor Temperature", 315, 28, 71, 8, Label},
    {ControlKind::Static, StaticId, L"Outdoor Humidity", 329, 44, 57, 8, Label},
    {ControlKind::Static, StaticId, L"Indoor Temperature", 320, 60, 66, 8, Label},
    {ControlKind::Static, StaticId, L"Indoor Humidity", 334, 76, 52, 8, Label},
    {ControlKind::Static, StaticId, L"UTC Time", 355, 140, 31, 8, Label},
    {ControlKind::Static, StaticId, L"Low Battery", 346, 156, 40, 8, Label},
    {ControlKind::Static, StaticId, L"Solar Radiation", 337, 172, 49, 8, Label},
    {ControlKind::Static, StaticId, L"UV", 376, 188, 10, 8, Label},
    {ControlKind::Static, StaticId, L"Barometer", 352, 204, 34, 8, Label},
    {ControlKind::Static, StaticId, L"Rain rate", 356, 220, 30, 8, Label},
    {ControlKind::Static, StaticId, L"Day Rain", 356, 236, 30, 8, Label},
    {ControlKind::Static, StaticId, L"Month Rain", 349, 252, 37, 8, Label},
    {ControlKind::Static, StaticId, L"Year Rain", 353, 268, 32, 8, Label},
    {ControlKind::Static, StaticId, L"Wind Speed", 347, 92, 39, 8, Label},
    {ControlKind::Static, StaticId, L"Wind Gust", 352, 108, 34, 8, Label},
    {ControlKind::Static, StaticId, L"Wind Direction", 339, 124, 47, 8, Label},
    {ControlKind::RadioButton, IDC_RAW, L"RAW", 333, 11, 32, 10, st::Group},
    {ControlKind::RadioButton, IDC_METRIC, L"Metric", 383, 11, 35, 10, 0},
    {ControlKind::Edit, IDC_READING_FIRST, L"", 389, 29, 73, 12, ReadingStyle, L"Outdoor Temperature"},
    Reading(0, L"Outdoor Humidity"), Reading(1, L"Indoor Temperature"), Reading(2, L"Indoor Humidity"),
    Reading(3, L"Wind Speed"), Reading(4, L"Wind Gust"), Reading(5, L"Wind Direction"),
    Reading(6, L"UTC Time"), Reading(7, L"Low Battery"), Reading(8, L"Solar Radiation"),
    Reading(9, L"UV"), Reading(10, L"Barometer"), Reading(11, L"Rain rate"),
    Reading(12, L"Day Rain"), Reading(13, L"Month Rain"), Reading(14, L"Year Rain"),
    {ControlKind::PushButton, IDC_SAVE_PREFS, L"Save prefs.", 256, 276, 44, 14, st::TabStop},
    {ControlKind::CheckBox, IDC_SAVE_LOG, L"Save Log.", 306, 280, 48, 10, st::TabStop},
}};

// Pop-up with caption, resizable frame and minimize box; no system menu, so
// there is no close box and "Close" is the way out.
constexpr DialogTemplate MainTemplate = {
    IDD_VANTREL_DIALOG,
    L"Vantrel",
    0, 0, 469, 297,
    L"MS Shell Dlg",
    8,
    window::Caption | window::ResizableFrame | window::MinimizeBox,
    MainControls,
};

} // namespace

// The template and the array its span points to have static storage, so the reference stays valid
// for the whole run.
const DialogTemplate& MainDialogTemplate() { return MainTemplate; }

} // namespace res
