// The Info window.
#include "dialog/info_dialog.h"

#include <new>

#include "dialog/dialog_templates.h"
#include "dialog/resource.h"

namespace iw {

InfoDialog::InfoDialog() : Dialog(IDD_INFO_DIALOG) { InstallDialogTemplates(); }

void InfoDialog::OnOK() { DestroyWindow(); }
void InfoDialog::OnCancel() { DestroyWindow(); }
void InfoDialog::OnWindowDestroyed() { delete this; }

DialogTracker OpenInfoWindow() {
  auto* info = new (std::nothrow) InfoDialog();
  if (info == nullptr) return DialogTracker();
  if (!info->Create()) {
    // The object deletes itself only from OnWindowDestroyed, so without a window it is released
    // here.
    delete info;
    return DialogTracker();
  }
  return DialogTracker(info);
}

void CloseInfoWindow(const DialogTracker& info) {
  // The tracker gives null once the window is gone. OnOK can end in the object's deletion, so
  // dialog must not be used afterwards.
  if (Dialog* dialog = info.get()) dialog->OnOK();
}

}  // namespace iw
