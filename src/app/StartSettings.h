#pragma once
// The settings file read once at start into the structs each part takes
// (processing/StartSettings.h), and the warning about a password others
// can read.

#include "processing/StartSettings.h"

// Every entry of the table but the window's own; a missing entry, or one
// that is not a number where a number belongs, gives its default.
processing::StartSettings ReadStartSettings();

// One line on standard error when the file holds a secret entry (the MQTT
// Password) and can be read by other users.
void WarnIfSettingsExposeASecret();
