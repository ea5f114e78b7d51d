#pragma once
// The program's command line, as Linux users expect it: --help and
// --version print and end the program with status 0, anything unknown
// prints the usage on standard error and ends it with status 2, and no
// option at all lets the program start as usual.
//
// Parsing is done before the GUI application object exists, so --help and
// --version work without a display and open neither a window nor a port.

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {

// An option without a value, such as --verbose. Its name is given without
// the leading dashes.
struct CommandLineFlag {
  const wchar_t* name;
  const wchar_t* description;
};

// An option that takes a value, such as --import-log FILE.
struct CommandLineOption {
  const wchar_t* name;
  const wchar_t* valueName;
  const wchar_t* description;
};

struct CommandLineResult {
  // True when the program must end now with |exitStatus|, after printing
  // |standardOutput| and |standardError|.
  bool exitNow = false;
  int exitStatus = 0;
  std::wstring standardOutput;
  std::wstring standardError;
  // The names of the flags that were given.
  std::set<std::wstring> flags;

  // The values of the options that were given (the last one when given twice).
  std::map<std::wstring, std::wstring> values;

  bool IsSet(const std::wstring& name) const { return flags.count(name) != 0; }
  bool HasValue(const std::wstring& name) const { return values.count(name) != 0; }
};

// Parses |arguments| (the first is the program itself). |description| is
// the help's first paragraph; |version| goes into --version's line.
CommandLineResult ParseCommandLine(const std::vector<std::wstring>& arguments, const std::wstring& description,
                                   const std::wstring& version, std::initializer_list<CommandLineFlag> flags = {},
                                   std::initializer_list<CommandLineOption> options = {});

// The same for main's arguments; prints what the result asks to print.
CommandLineResult ParseCommandLine(int argc, char** argv, const std::wstring& description,
                                   const std::wstring& version, std::initializer_list<CommandLineFlag> flags = {},
                                   std::initializer_list<CommandLineOption> options = {});

// Whether standard error is a terminal (for a progress bar rather than
// lines).
bool StandardErrorIsTerminal();

} // namespace platform
