// The Info window that tells the user the module is at work: modeless, without
// a parent window, deleting itself when it is closed.
#pragma once

#include "platform/window.h"

namespace iw {

// Make with new and Create(); the object deletes itself after its window is
// destroyed (by its OK, Esc or close box). If Create() fails, the opener deletes
// it. An opener that wants to close it later keeps a DialogTracker, since the
// user may have closed it first (see CloseInfoWindow).
class InfoDialog : public Dialog {
 public:
  InfoDialog();
  void OnOK() override;               // destroys the window
  void OnCancel() override;           // destroys the window
  void OnWindowDestroyed() override;  // deletes the object
};

// Opens a new Info window; the tracker of it (empty when it could not be made).
DialogTracker OpenInfoWindow();
// Closes the Info window through its OK action; nothing when it is already gone.
void CloseInfoWindow(const DialogTracker& info);

}  // namespace iw
