#pragma once
// Starting a program of this build from a test. A cross build's programs
// run on the build machine under the user-mode emulator CMake was given
// (CMAKE_CROSSCOMPILING_EMULATOR): that emulator is then the process
// started, with the program as its first argument. A native build starts
// the program itself.

#include <QString>
#include <QStringList>

namespace testsupport {

// The emulator's command words, empty in a native build. CMake passes them
// joined by spaces, so an emulator path must not contain one.
inline QStringList EmulatorCommand() {
  return QString::fromUtf8(VANTREL_TEST_EMULATOR).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// True in a cross build, whose test programs themselves run under the
// emulator.
inline bool UnderEmulation() { return !EmulatorCommand().isEmpty(); }

// The command line that runs |program| with |arguments|: its first word is
// the executable to start.
inline QStringList BuiltProgramCommand(const QString& program, const QStringList& arguments = {}) {
  return EmulatorCommand() + QStringList{program} + arguments;
}

} // namespace testsupport
