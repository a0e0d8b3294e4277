// The setup entry: the main dialog in setup mode edits a copy of the
// parameters; OK hands a new block to the host, anything else gives nothing.
#include "dialog/main_dialog.h"
#include "isoweaver.h"
#include "module/setup_data.h"
#include "platform/window.h"
#include "run/run_results.h"
#include "surface/run_state.h"

namespace iw {
namespace {

SetupData* SetupEntry(SetupData* previous) {
  RunState run;
  if (previous != nullptr) run.params = previous->params;  // shown, never changed
  SetupData* result = nullptr;
  {
    MainDialog dialog;  // setup mode: m_runMode stays 0
    dialog.m_runState = &run;
    dialog.m_aboutText = ISOWEAVER_ENTRY(_HELP_FUNC)();
    const int modal = dialog.DoModal();
    // OK has made a new block (CollectParams); it belongs to the dialog, so the
    // host gets a copy made here.
    const bool madeHere =
        run.params != nullptr && (previous == nullptr || run.params != previous->params);
    if (modal == kIdOk && madeHere) {
      ParamBlock* block = CopyParamBlock(run.params);
      if (block != nullptr) {
        result = NewSetupData(block);
        if (result == nullptr) DeleteParamBlock(block);
      }
      ResetResults(&run);
    }
    run.params = nullptr;  // the dialog's blocks go with it
  }
  DeleteWorkingRecords(&run);
  return result;
}

}  // namespace
}  // namespace iw

extern "C" {

ISOWEAVER_API SetupData* ISOWEAVER_CALL ISOWEAVER_ENTRY(_SETUP_FUNC)(SetupData* previous) {
  iw::ModuleStateScope moduleState;
  try {
    return iw::SetupEntry(previous);
  } catch (...) {
    return nullptr;  // out of memory inside the window layer: as a dialog that fails to show
  }
}

}  // extern "C"
