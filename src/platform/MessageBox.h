#pragma once
// Modal message boxes. They run a nested event loop: socket notifications
// and timers keep being delivered while the box is open.

#include <functional>
#include <string>

namespace platform {

enum class MessageIcon { None, Error, Information };

// Shows |text| with an OK button only and waits until it is closed.
void ShowMessage(const std::wstring& text, MessageIcon icon = MessageIcon::None);

// True while a box shown by ShowMessage is open (on any nesting level).
bool IsMessageOpen();

// Test seam: when set, every box calls |observer| with its text once it is
// shown (inside its nested loop); the observer may close the box with
// CloseOpenMessage(). Pass an empty function to clear it.
void SetMessageObserverForTesting(std::function<void(const std::wstring&)> observer);
// Closes the innermost open message box, as a click on OK would.
void CloseOpenMessage();

} // namespace platform
