#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "platform/Application.h"

namespace platform {
namespace {

QString Company() { return QString::fromStdWString(Application::RegistryKey()); }
QString AppKey() { return QString::fromStdWString(Application::ExecutableName()); }

// A fresh view of the store for each call: the company key may be set after
// the first use, and QSettings shares the parsed file between objects, so
// this costs a stat of the file, not a re-read. The native format is the
// registry on Windows and the INI file <company>/<application>.conf under
// $XDG_CONFIG_HOME (or ~/.config) elsewhere.
std::unique_ptr<QSettings> OpenStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, Company(), AppKey());
}

QString FromWide(std::wstring_view text) {
  return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString Key(std::wstring_view section, std::wstring_view entry) {
  return FromWide(section) + QLatin1Char('/') + FromWide(entry);
}

// The INI reader turns an unquoted value with commas into a list; the
// entry was one text, so it is put back together.
QString AsText(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList)
    return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

constexpr QFileDevice::Permissions kOthersMayRead = QFileDevice::ReadGroup | QFileDevice::ReadOther;

// QSettings replaces the file through a temporary file that it first gives
// the old file's mode, so a file the owner made 0600 stays 0600 (the
// settings tests hold it to that).
bool Flush(QSettings& store) {
  store.sync();
  return store.status() == QSettings::NoError;
}

} // namespace

int GetProfileInt(std::wstring_view section, std::wstring_view entry, int defaultValue) {
  const auto store = OpenStore();
  const QVariant value = store->value(Key(section, entry));
  if (!value.isValid())
    return defaultValue;
  // Only a plain decimal number that fits in 32 bits counts; anything a
  // person typed into the file that is not one reads as absent.
  bool ok = false;
  const int number = AsText(value).trimmed().toInt(&ok, 10);
  return ok ? number : defaultValue;
}

std::wstring GetProfileString(std::wstring_view section, std::wstring_view entry, std::wstring_view defaultValue) {
  const auto store = OpenStore();
  const QVariant value = store->value(Key(section, entry));
  if (!value.isValid())
    return std::wstring(defaultValue);
  return AsText(value).toStdWString();
}

std::vector<std::pair<std::wstring, std::wstring>> GetProfileSection(std::wstring_view section) {
  const auto store = OpenStore();
  store->beginGroup(QString::fromStdWString(std::wstring(section)));
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  const QStringList keys = store->childKeys();
  for (const QString& key : keys)
    entries.emplace_back(key.toStdWString(), AsText(store->value(key)).toStdWString());
  return entries;
}

bool WriteProfileInt(std::wstring_view section, std::wstring_view entry, int value) {
  const auto store = OpenStore();
  store->setValue(Key(section, entry), value);
  return Flush(*store);
}

bool WriteProfileString(std::wstring_view section, std::wstring_view entry, std::wstring_view value) {
  const auto store = OpenStore();
  store->setValue(Key(section, entry), FromWide(value));
  return Flush(*store);
}

std::wstring SettingsFilePath() {
  return QDir::toNativeSeparators(OpenStore()->fileName()).toStdWString();
}

bool SettingsFileExposesPassword(std::wstring_view secretKey) {
  const auto store = OpenStore();
  const QString path = store->fileName();
  if (!QFileInfo::exists(path) || (QFile::permissions(path) & kOthersMayRead) == QFileDevice::Permissions())
    return false;
  const QString secret = FromWide(secretKey);
  const QStringList keys = store->allKeys();
  for (const QString& key : keys) {
    if (key.section(QLatin1Char('/'), -1) == secret && !AsText(store->value(key)).isEmpty())
      return true;
  }
  return false;
}

void SetSettingsFolderForTesting(const std::wstring& folder) {
  // Moves only the per-user base folder, as XDG_CONFIG_HOME would: the
  // company folder and file name below it stay what the program uses.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdWString(folder));
}

} // namespace platform
