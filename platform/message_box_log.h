// Backend side of the message-box log (see ShowMessageBox).
#pragma once

#include "platform/platform.h"

namespace iw {

bool MessageBoxRecordingOn();
void LogMessageBox(const char* text, const char* caption, unsigned style);

// The caption a box gets when its caller passes none: the module's name.
inline constexpr const char* kDefaultMessageBoxCaption = "Isoweaver";

}  // namespace iw
