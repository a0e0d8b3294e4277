// The portable half of the window layer: the dialog base, the data exchange
// with its parsing and standard messages, and the bound controls. The backends
// supply CreateWindowBackend and everything behind WindowBackend.
#include "platform/window.h"

#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

namespace iw {

// ---- Standard validation messages ----------------------------------------------

std::string IntegerRangeMessage(long long min, long long max) {
  // Both 32-bit ranges widen to long long without loss, so an unsigned limit such as 4294967295
  // prints as itself and not as a negative number.
  return "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) +
         ".";
}
std::string IntegerMessage() { return "Please enter an integer."; }
std::string UnsignedMessage() { return "Please enter a whole number that is not negative."; }
std::string NumberMessage() { return "Please enter a number."; }

namespace {

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  // Text that is empty or all blanks has no first character to keep; passing npos on to substr
  // would throw std::out_of_range.
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Optional sign, then at least one decimal digit, nothing else. False on
// overflow of a 64-bit magnitude (far outside every range we check).
bool ParseInteger(const std::string& raw, bool allowMinus, long long& out) {
  const std::string text = Trimmed(raw);
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    // Refuses the sign itself, so even "-0" fails when minus is not allowed.
    if (negative && !allowMinus) return false;
    ++at;
  }
  // Catches empty text as well as a lone "+" or "-".
  if (at == text.size()) return false;
  unsigned long long magnitude = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    // Tested before multiplying, with room for the largest digit: at the limit,
    // 1844674407370955160 * 10 + 9 still fits in 64 bits, so the next line cannot wrap.
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - 9) / 10) return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  }
  // Keeps the cast and the negation below in range. The cost is that -9223372036854775808 is
  // refused although a long long could hold it.
  if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
    return false;
  out = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

// A decimal number with '.' as the point whatever the process locale.
bool ParseNumber(const std::string& raw, double& out) {
  const std::string text = Trimmed(raw);
  if (text.empty()) return false;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  // Must come before peek: when the number ran to the end of the text, peek sets the fail bit too.
  if (in.fail()) return false;
  // Peeking forces the end-of-file bit if nothing is left. "12abc" stops at 'a' and "1,5" at the
  // comma, so both are refused.
  in.peek();
  if (!in.eof()) return false;
  out = value;
  return true;
}

std::string FormatNumber(double value) {
  char buffer[64];
  // Fifteen digits hide binary noise, so 0.1 + 0.2 shows as 0.3. Saving the untouched text then
  // stores 0.3, not the original double.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  for (char* c = buffer; *c != '\0'; ++c) {
    if (*c == ',') *c = '.';  // a host that switched the C locale
  }
  return buffer;
}

}  // namespace

// ---- Data exchange ------------------------------------------------------------------

DataExchange::DataExchange(Dialog& dialog, bool saveAndValidate)
    : dialog_(dialog), save_(saveAndValidate) {}

// The box is modal, so the focus moves once the user has dismissed it. Setting failed_ keeps one
// exchange from showing a second box.
void DataExchange::Fail(int id, const std::string& message) {
  dialog_.ShowMessage(message, nullptr, kMessageBoxIconExclamation);
  dialog_.SetFocusTo(id);
  failed_ = true;
}

void DataExchange::Integer(int id, std::int32_t& value, std::int32_t min, std::int32_t max) {
  if (failed_) return;
  if (!save_) {
    dialog_.SetItemText(id, std::to_string(value));
    return;
  }
  long long parsed = 0;
  // Checking the 32-bit limits before the cast stops a wrapped value from passing the range test:
  // "3000000000" gets the plain integer message, even if min and max are narrow.
  if (!ParseInteger(dialog_.GetItemText(id), true, parsed) ||
      parsed < std::numeric_limits<std::int32_t>::min() ||
      parsed > std::numeric_limits<std::int32_t>::max()) {
    Fail(id, IntegerMessage());
    return;
  }
  value = static_cast<std::int32_t>(parsed);
  // With a range of 1 to 100, "150" fails here but stays in the member, so a failed exchange does
  // not mean unchanged members.
  if (value < min || value > max) Fail(id, IntegerRangeMessage(min, max));
}

void DataExchange::Unsigned(int id, std::uint32_t& value, std::uint32_t min, std::uint32_t max) {
  if (failed_) return;
  if (!save_) {
    dialog_.SetItemText(id, std::to_string(value));
    return;
  }
  long long parsed = 0;
  // No lower bound is needed, since ParseInteger refuses a minus sign here and parsed cannot be
  // negative.
  if (!ParseInteger(dialog_.GetItemText(id), false, parsed) ||
      parsed > std::numeric_limits<std::uint32_t>::max()) {
    Fail(id, UnsignedMessage());
    return;
  }
  value = static_cast<std::uint32_t>(parsed);
  if (value < min || value > max) Fail(id, IntegerRangeMessage(min, max));
}

void DataExchange::Number(int id, double& value) {
  if (failed_) return;
  if (!save_) {
    dialog_.SetItemText(id, FormatNumber(value));
    return;
  }
  double parsed = 0.0;
  if (!ParseNumber(dialog_.GetItemText(id), parsed)) {
    Fail(id, NumberMessage());
    return;
  }
  value = parsed;
}

void DataExchange::Check(int id, std::int32_t& value) {
  if (failed_) return;
  if (save_) {
    // Saving normalizes the member: a 2 shows as checked and comes back as 1.
    value = dialog_.IsChecked(id) ? 1 : 0;
  } else {
    dialog_.SetCheck(id, value != 0);
  }
}

void DataExchange::Control(int id, ListBoxControl& control) {
  // The pointer is borrowed from the dialog's backend, so the control must not be used after the
  // dialog is gone. Binding again in a later exchange just stores the same values.
  control.backend_ = &dialog_.backend();
  control.id_ = id;
}

void DataExchange::Control(int id, ProgressControl& control) {
  control.backend_ = &dialog_.backend();
  control.id_ = id;
}

// ---- Bound controls -------------------------------------------------------------------

int ListBoxControl::AddString(const std::string& text) {
  // Until an exchange has bound the control there is no backend, and -1 stands for "no line
  // added".
  return backend_ ? backend_->ListAddString(id_, text) : -1;
}
int ListBoxControl::GetCount() const { return backend_ ? backend_->ListCount(id_) : 0; }
std::string ListBoxControl::GetText(int index) const {
  return backend_ ? backend_->ListGetText(id_, index) : std::string();
}

void ProgressControl::SetRange(int low, int high) {
  if (backend_) backend_->ProgressSetRange(id_, low, high);
}
void ProgressControl::SetPos(int position) {
  if (backend_) backend_->ProgressSetPos(id_, position);
}

// ---- Dialog ---------------------------------------------------------------------------

Dialog::Dialog(int templateId)
    : templateId_(templateId),
      backend_(CreateWindowBackend(*this, templateId)),
      lifetime_(std::make_shared<Dialog*>(this)) {}

// Trackers share this cell and keep it alive after the dialog. Clearing it in the body makes them
// read null before backend_ is destroyed.
Dialog::~Dialog() { *lifetime_ = nullptr; }

int Dialog::DoModal() { return backend_->RunModal(); }
bool Dialog::Create() { return backend_->CreateModeless(); }
void Dialog::EndDialog(int result) { backend_->EndDialog(result); }
// OnWindowDestroyed may delete this dialog during the call, so nothing here may touch a member
// afterwards.
void Dialog::DestroyWindow() { backend_->DestroyWindow(); }
bool Dialog::HasWindow() const { return backend_->HasWindow(); }
WindowHandle Dialog::Handle() const { return backend_->Handle(); }

// Each call starts with a fresh failure state. The order of calls in DoDataExchange decides which
// bad control is reported first; filling the controls (false) cannot fail.
bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.failed();
}

// Writes every id from first to last, so the group needs consecutive ids. An id outside that range
// clears them all.
void Dialog::CheckRadioButton(int first, int last, int id) {
  for (int button = first; button <= last; ++button) SetCheck(button, button == id);
}

// If several buttons are checked, the lowest id wins.
int Dialog::GetCheckedRadioButton(int first, int last) const {
  for (int button = first; button <= last; ++button) {
    if (IsChecked(button)) return button;
  }
  return 0;
}

// An override that uses a bound list or progress control before calling this base version finds it
// still unbound.
bool Dialog::OnInitDialog() {
  UpdateData(false);  // binds the member controls and fills the others
  return true;
}
void Dialog::DoDataExchange(DataExchange&) {}
// A failed check leaves the dialog open with the focus on the offending control. With the empty
// default DoDataExchange nothing can fail, so the dialog closes.
void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}
// Reads no controls, but values stored by an earlier failed OnOK remain in the members.
void Dialog::OnCancel() { EndDialog(kIdCancel); }
void Dialog::OnCommand(int) {}
void Dialog::OnEditChange(int) {}
bool Dialog::OnUserMessage(unsigned, std::intptr_t, std::intptr_t) { return false; }
void Dialog::OnPaint() { DefaultPaint(); }
IconHandle Dialog::OnQueryDragIcon() { return nullptr; }
void Dialog::OnWindowDestroyed() {}

}  // namespace iw
