#pragma once
#include "platform/DialogTemplate.h"

namespace res {

// Dialog 102, the main window: 47 controls in template (= tab) order.
const platform::DialogTemplate& MainDialogTemplate();

} // namespace res
