#pragma once
// What the receiver asks for at each upload, and of whom: the window reads
// its controls, a receiver without one its settings file.

#include <string>

namespace receiver {

struct UploadSettings {
  // The JSON file; the CSV file and the log are named after it.
  std::wstring outputPath;
  // How long the connection stays open after the reply.
  int refreshSeconds = 0;
  bool saveLog = false;
};

class UploadSettingsSource {
public:
  virtual ~UploadSettingsSource() = default;
  // Called once per upload, before anything of it is written. It may wait
  // in a nested event loop (a message about a control that holds no
  // number), during which the station connection may end.
  virtual UploadSettings SettingsForUpload() = 0;
};

// The settings file's entries, read once: what a receiver without a window
// works with, as the window's controls hold them after its start.
class StoredSettings : public UploadSettingsSource {
public:
  StoredSettings(); // reads the settings store
  int port = 0;
  UploadSettings settings;
  UploadSettings SettingsForUpload() override { return settings; }
};

// Where the JSON file goes when nothing is stored.
std::wstring DefaultOutputPath();
// Once at start: when the stored path is the default (or nothing is
// stored) and its folder is missing, creates that folder and says so on
// standard error, so a new user's files have somewhere to go. A path the
// user chose is left alone. Returns whether it created it.
bool CreateDefaultFolderIfMissing();

} // namespace receiver
