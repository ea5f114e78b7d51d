#pragma once
#include "res/DialogTemplate.h"

namespace res {

// Dialog 102, the main window: 47 controls in template (= tab) order.
const DialogTemplate& MainDialogTemplate();

} // namespace res
