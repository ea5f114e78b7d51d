#pragma once
// vantrel --import-log FILE and vantrel --export-history: the history
// store from the command line, without a window, a port or the receiver.

#include "platform/CommandLine.h"

// The options of both commands, for the command line's help.
inline constexpr platform::CommandLineFlag HistoryFlags[] = {
    {L"export-history", L"Write the history as CSV (or --format line-protocol) to standard output and exit."},
};
inline constexpr platform::CommandLineOption HistoryOptions[] = {
    {L"import-log", L"FILE", L"Add the uploads of a log written with \"Save Log.\" to the history and exit."},
    {L"from", L"T", L"With --export-history: from this ISO date or date-time (UTC unless it has an offset)."},
    {L"to", L"T", L"With --export-history: up to this ISO date or date-time (not included)."},
    {L"step", L"STEP", L"With --export-history: raw (every upload kept), 5m, 1h or 1d."},
    {L"format", L"FORMAT", L"With --export-history: csv (the default) or line-protocol (InfluxDB's, one point a row)."},
    {L"station", L"ID", L"With --export-history: only this station's uploads; with --report: this station's."},
    {L"report", L"PERIOD", L"Print the climate summary of a month (2026-12) or a year (2026) and exit."},
    {L"store", L"FILE", L"With any of these: this history file instead of the usual one."},
};

// True when the command line asks for one of the two commands (or for
// one of their options, which is then a usage error).
bool IsHistoryCommand(const platform::CommandLineResult& commandLine);

// Runs it; the program's exit status: 0 done, 1 a file cannot be read or
// the store cannot be opened, 2 a usage error.
int RunHistoryCommand(const platform::CommandLineResult& commandLine);
