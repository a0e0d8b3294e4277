// The About window.
#include "dialog/about_dialog.h"

#include "dialog/dialog_templates.h"
#include "dialog/resource.h"

namespace iw {

// Only the pointer is kept, so the text must stay valid until OnInitDialog has put it in the
// label. Null becomes an empty text.
AboutDialog::AboutDialog(const char* text) : Dialog(IDD_ABOUT_DIALOG), text_(text ? text : "") {
  InstallDialogTemplates();
}

bool AboutDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  SetItemText(IDC_ABOUT_TEXT, text_);
  return true;
}

void AboutDialog::OnOK() { DestroyWindow(); }
void AboutDialog::OnCancel() { DestroyWindow(); }
// No member may be touched after this.
void AboutDialog::OnWindowDestroyed() { delete this; }

}  // namespace iw
