// The About window: the module's help text in a modeless window that deletes
// itself when it is closed.
#pragma once

#include "platform/window.h"

namespace iw {

// Make with new and Create(); the object deletes itself after its window is
// destroyed. If Create() fails, the opener deletes it.
class AboutDialog : public Dialog {
 public:
  explicit AboutDialog(const char* text);  // text: the module's help text
  bool OnInitDialog() override;            // label 1084 = text
  void OnOK() override;                    // destroys the window
  void OnCancel() override;                // destroys the window
  void OnWindowDestroyed() override;       // deletes the object

 private:
  const char* text_;
};

}  // namespace iw
