// The dialog templates and the menu of the module as tables, for a window layer
// without the resource script: the portable counterpart of dialog/isoweaver.rc
// (same ids, kinds, captions, tab order and sizes).
#include "dialog/dialog_templates.h"

#include "dialog/resource.h"
#include "platform/window_templates.h"

namespace iw {

namespace {

using K = ControlKind;

// Each row gives the id, kind and caption of a control, then a flag that is true only for the
// first of the four radio buttons. The row order is the tab order, so moving a row changes how the
// keyboard steps through the window. An ampersand marks the access key of a caption: Start takes
// S, so Stop uses its t.
constexpr ControlTemplate kMainControls[] = {
    {IDC_PARAMETERS_GROUP, K::kGroupBox, "Parameters", false},
    {IDC_CUBE_COUNT_LABEL, K::kLabel, "N (cubes):", false},
    {IDC_BOUNDS_LABEL, K::kLabel, "Bounds:", false},
    {IDC_CUBE_COUNT, K::kEdit, "", false},
    {IDC_BOUNDS, K::kEdit, "", false},
    {IDC_START, K::kButton, "&Start", false},
    {IDC_REPORT_GROUP, K::kGroupBox, "Report", false},
    {IDC_TRIANGLES_LABEL, K::kLabel, "Triangles:", false},
    {IDC_VERTICES_LABEL, K::kLabel, "Vertices:", false},
    {IDC_TIME_LABEL, K::kLabel, "Time [ms]:", false},
    {IDC_TRIANGLE_COUNT, K::kLabel, "000", false},
    {IDC_VERTEX_COUNT, K::kLabel, "000", false},
    {IDC_RUN_TIME, K::kLabel, "000", false},
    {IDC_STATUS, K::kLabel, "Done.", false},
    {IDC_PROGRESS, K::kProgress, "", false},
    {IDC_REPORT_LIST, K::kListBox, "", false},
    {IDC_AREA_GROUP, K::kGroupBox, "Area size", false},
    {IDC_X_MIN, K::kEdit, "", false},
    {IDC_X_MAX, K::kEdit, "", false},
    {IDC_Y_MIN, K::kEdit, "", false},
    {IDC_Y_MAX, K::kEdit, "", false},
    {IDC_Z_MIN, K::kEdit, "", false},
    {IDC_Z_MAX, K::kEdit, "", false},
    {IDC_X_LABEL, K::kLabel, "X: ", false},
    {IDC_Y_LABEL, K::kLabel, "Y: ", false},
    {IDC_Z_LABEL, K::kLabel, "Z: ", false},
    {IDC_METHOD_GROUP, K::kGroupBox, "Work method", false},
    {IDC_METHOD_RANDOM, K::kRadio, "Random search", true},
    {IDC_METHOD_NUMERIC, K::kRadio, "Numeric method", false},
    {IDC_METHOD_EXHAUSTIVE, K::kRadio, "Exhaustive search", false},
    {IDC_METHOD_MARCHING, K::kRadio, "Marching triangles", false},
    {IDC_THREADS_LABEL, K::kLabel, "Threads:", false},
    {IDC_THREADS, K::kEdit, "", false},
    {IDC_CANCEL, K::kButton, "&Cancel", false},
    {IDC_AREA_GROW, K::kButton, "+", false},
    {IDC_AREA_SHRINK, K::kButton, "-", false},
    {IDC_OK, K::kButton, "&OK", false},
    {IDC_STOP, K::kButton, "S&top", false},
    {IDC_RUN_WITH_DIALOG, K::kCheckBox, "Run with Isoweaver dialog", false},
    {IDC_QUALITY_GROUP, K::kGroupBox, "Quality statistic", false},
    {IDC_CREATE_HISTOGRAM, K::kButton, "Create histogram", false},
    {IDC_ANGLE_DIVISIONS, K::kEdit, "", false},
    {IDC_ANGLE_DIVISIONS_LABEL, K::kLabel, "Number of angle divisions", false},
    {IDC_TRACE_QUALITY, K::kButton, "Trace approximation quality", false},
};

// The list is flat: a row holds a command id and a caption, with no entry for a submenu heading or
// a separator.
constexpr MenuItemTemplate kMainMenu[] = {
    {ID_FILE_SAVE_TRIANGLES, "&Save Triangles"},
    {ID_FILE_SAVE_REPORT, "Save &Report"},
    {ID_FILE_SAVE_HISTOGRAM, "Save &Histogram"},
    {ID_FILE_EXIT, "E&xit"},
    {ID_ACTIONS_START, "&Start"},
    {ID_HELP_ABOUT, "&About"},
};

// The caption "About text" is a placeholder that AboutDialog::OnInitDialog replaces through
// IDC_ABOUT_TEXT, so this id must match the one used there.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_ABOUT_TEXT, K::kLabel, "About text", false},
    {IDC_ABOUT_OK, K::kButton, "OK", false},
};

// The window holds one label and no button; CloseInfoWindow therefore calls OnOK directly instead
// of going through a control.
constexpr ControlTemplate kInfoControls[] = {
    {IDC_NO_ID, K::kLabel, "Isoweaver module is running ...", false},
};

// Takes the array by reference so that N is deduced from its type: kMainMenu gives 6 and
// kAboutControls 2. A plain pointer does not compile here, which rules out a wrong count.
template <typename T, std::size_t N>
constexpr std::size_t CountOf(const T (&)[N]) {
  return N;
}

// Each control table stands beside its own count, so a row added above is picked up without a
// change here. The ids must equal those the dialog classes pass to the Dialog constructor. Only
// the main dialog has a menu; the others give null and 0.
constexpr DialogTemplate kTemplates[] = {
    {IDD_MAIN_DIALOG, "Implicit surface isoweaver", 377, 246, kMainControls, CountOf(kMainControls),
     kMainMenu, CountOf(kMainMenu)},
    {IDD_ABOUT_DIALOG, "About Implicit surface isoweaver", 347, 201, kAboutControls,
     CountOf(kAboutControls), nullptr, 0},
    {IDD_INFO_DIALOG, "Info", 119, 15, kInfoControls, CountOf(kInfoControls), nullptr, 0},
};

}  // namespace

// The tables have static storage, so they stay valid after this call. AboutDialog and InfoDialog
// call it in their constructors and so ahead of Create().
void InstallDialogTemplates() { SetDialogTemplates(kTemplates, CountOf(kTemplates)); }

}  // namespace iw
