/*
 * Turns the program's arguments into a CommandLineResult. The wide-string overload decides
 * everything and neither prints nor exits; the argc/argv one converts the arguments, calls it and
 * writes the two texts it gets back. The outcome is settled in a fixed order: a parse error or
 * stray argument, then help, then version, and only after those are flags and values collected. So
 * a result with exitNow set carries no flags or values.
 */
#include "platform/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

void Write(std::FILE* stream, const std::wstring& text) {
  if (text.empty())
    return;
  const QByteArray bytes = QString::fromStdWString(text).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::wstring>& arguments, const std::wstring& description,
                                   const std::wstring& version, std::initializer_list<CommandLineFlag> flags,
                                   std::initializer_list<CommandLineOption> options) {
  QStringList args;
  for (const std::wstring& a : arguments)
    args << Q(a);
  // Only the last part of a path is kept: /usr/bin/abc gives abc. A path ending in a slash leaves
  // nothing, and the fixed name below steps in.
  QString program = args.isEmpty() ? QString() : QFileInfo(args.first()).fileName();
  if (program.isEmpty())
    program = QStringLiteral("vantrel");
  // The parser skips the first entry as the program's name, so the list must hold one.
  if (args.isEmpty())
    args << program;

  QCommandLineParser parser;
  parser.setApplicationDescription(Q(description));
  // Our own help and version options rather than Qt's: Qt's add a
  // --help-all about options this program does not take and claim -v,
  // which a later --verbose may want.
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
  parser.addOption(help);
  parser.addOption(versionOption);
  for (const CommandLineFlag& flag : flags)
    parser.addOption(QCommandLineOption(QString::fromWCharArray(flag.name), QString::fromWCharArray(flag.description)));
  for (const CommandLineOption& option : options)
    parser.addOption(QCommandLineOption(QString::fromWCharArray(option.name), QString::fromWCharArray(option.description),
                                        QString::fromWCharArray(option.valueName)));

  // The help text names the program as it was called, whether or not a Qt
  // application object exists yet.
  QString usage = parser.helpText();
  // Qt's first line, its own usage line, is replaced; the line feed ending it stays with the rest.
  const qsizetype firstLineEnd = usage.indexOf(QLatin1Char('\n'));
  usage = QStringLiteral("Usage: %1 [options]").arg(program) + (firstLineEnd < 0 ? QString() : usage.mid(firstLineEnd));

  CommandLineResult result;
  QString error;
  // parse() only reports failure, where process() would print and end the program itself.
  if (!parser.parse(args))
    error = parser.errorText();
  else if (!parser.positionalArguments().isEmpty())
    error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());

  // Errors come before help: --help beside an unknown option still ends with status 2.
  if (!error.isEmpty()) {
    result.exitNow = true;
    result.exitStatus = 2;
    result.standardError = (program + QStringLiteral(": ") + error + QLatin1Char('\n') + usage).toStdWString();
    return result;
  }
  if (parser.isSet(help)) {
    result.exitNow = true;
    result.standardOutput = usage.toStdWString();
    return result;
  }
  if (parser.isSet(versionOption)) {
    result.exitNow = true;
    result.standardOutput = program.toStdWString() + L" " + version + L"\n";
    return result;
  }
  for (const CommandLineFlag& flag : flags) {
    if (parser.isSet(QString::fromWCharArray(flag.name)))
      result.flags.insert(flag.name);
  }
  for (const CommandLineOption& option : options) {
    const QString name = QString::fromWCharArray(option.name);
    // Asked first because value() gives an empty string for an absent option too; an option given
    // with an empty value still gets its entry.
    if (parser.isSet(name))
      result.values[option.name] = parser.value(name).toStdWString();
  }
  return result;
}

CommandLineResult ParseCommandLine(int argc, char** argv, const std::wstring& description,
                                   const std::wstring& version, std::initializer_list<CommandLineFlag> flags,
                                   std::initializer_list<CommandLineOption> options) {
  std::vector<std::wstring> arguments;
  // A null argv or argc 0 gives an empty list, which the other overload accepts.
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
    arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdWString());
  CommandLineResult result = ParseCommandLine(arguments, description, version, flags, options);
  // On a normal start both texts are empty and Write leaves the streams alone.
  Write(stdout, result.standardOutput);
  Write(stderr, result.standardError);
  return result;
}

// isatty gives 0 when standard error goes to a file or pipe.
bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

} // namespace platform
