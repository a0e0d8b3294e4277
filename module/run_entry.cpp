// The run entry: runs the chosen method on the input function and hands the mesh
// to the host as a one-item list holding a triangle net.
#include <cstdint>
#include <memory>

#include "dialog/info_dialog.h"
#include "dialog/main_dialog.h"
#include "isoweaver.h"
#include "module/params.h"
#include "module/triangle_net.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "run/run_results.h"
#include "run/work_method.h"
#include "surface/run_state.h"

namespace iw {
namespace {

constexpr char kNoStartPoint[] = "Start point not found.";
constexpr char kNoData[] = "No data generated.";

// The function of the first input item, or null.
ImplicitFunction InputFunction(const DataList* input) {
  if (input == nullptr || input->items == nullptr) return nullptr;
  return reinterpret_cast<ImplicitFunction>(input->items[0].data);
}

// The one-item output list holding a net of the record that holds the mesh; null
// when memory runs out.
DataList* MakeOutput(RunState* run) {
  MeshView cube;
  const std::int32_t source =
      ViewWorkingRecord(run, false, &cube) && cube.triangleCount != 0 && cube.vertexCount != 0 ? 0
                                                                                               : 1;
  auto* net = static_cast<TriangleNet*>(MemAlloc(sizeof(TriangleNet)));
  auto* item = static_cast<DataItem*>(MemAlloc(sizeof(DataItem)));
  auto* list = static_cast<DataList*>(MemAlloc(sizeof(DataList)));
  if (net == nullptr || item == nullptr || list == nullptr ||
      BuildTriangleNet(run, net, source) != 0) {
    MemFree(net);
    MemFree(item);
    MemFree(list);
    return nullptr;
  }
  item->typeCode = ISOWEAVER_TYPE_TRIANGLE_NET;
  item->data = net;
  // 4 * (2 * vertexCapacity + triangleCapacity), in the 32-bit field's arithmetic.
  item->size =
      static_cast<std::int32_t>(4u * (2u * static_cast<std::uint32_t>(net->vertexCapacity) +
                                      static_cast<std::uint32_t>(net->triangleCapacity)));
  item->reservedA = 0;
  item->reservedB = 0;
  item->reservedC = 0;
  list->count = 1;
  list->items = item;
  return list;
}

DataList* RunEntry(SetupData* setup, DataList* input) {
  RunState run;
  // Shown for the whole call; the user may close it first, so it is tracked.
  const DialogTracker info = OpenInfoWindow();
  ParamBlock defaults;
  if (setup != nullptr && setup->params != nullptr) {
    run.params = setup->params;
  } else {
    SetDefaultParams(&defaults);
    run.params = &defaults;
  }
  ParamBlock* pb = run.params;
  pb->function = InputFunction(input);

  // The main dialog in run mode. It owns the blocks its OK and Start collect
  // (RunState.params may be one of them), so it lives to the end of the call.
  std::unique_ptr<MainDialog> dialog;
  bool dialogRun = false;
  if (pb->runWithDialog != 0) {
    dialog = std::make_unique<MainDialog>();
    dialog->m_runState = &run;
    dialog->m_runMode = 1;
    dialog->m_aboutText = ISOWEAVER_ENTRY(_HELP_FUNC)();
    if (dialog->DoModal() == kIdCancel) {  // its cancel has reset the results
      CloseInfoWindow(info);
      // The working records go with their results; the parameter block and the run
      // state itself live on the caller's stack.
      DeleteWorkingRecords(&run);
      return nullptr;
    }
    pb = run.params;
    // A working record left by a run in the dialog is the output; otherwise
    // (no run, or each run found no start point) the direct run follows.
    dialogRun = run.cube != nullptr || run.mesh != nullptr;
  }

  if (dialogRun) {
    CloseInfoWindow(info);
  } else {
    // Direct run.
    pb->function = InputFunction(input);
    if (input != nullptr && input->items != nullptr) input->items[0].reservedC = 0;
    std::int32_t launched = 0;
    // A block no run can serve (a bound not finite, too many cubes) is refused
    // by the launch before anything starts; with no working record the result
    // check below then reports no data.
    if (pb->function != nullptr) launched = LaunchWorkMethod(&run, nullptr, nullptr);
    CloseInfoWindow(info);
    if (launched == -1) {
      ShowMessageBox(kNoStartPoint, nullptr, kMessageBoxExclamation);
      // The working records go with their results; the parameter block and the run
      // state itself live on the caller's stack.
      DeleteWorkingRecords(&run);
      return nullptr;
    }
  }

  DataList* output = nullptr;
  if (IsResultEmpty(&run) == 0) output = MakeOutput(&run);
  if (output != nullptr)
    pb->resultReady = 1;
  else
    ShowMessageBox(kNoData, nullptr, kMessageBoxExclamation);
  // The working records go with their results; the parameter block and the run
  // state itself live on the caller's stack.
  DeleteWorkingRecords(&run);
  return output;
}

}  // namespace
}  // namespace iw

extern "C" {

ISOWEAVER_API DataList* ISOWEAVER_CALL ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(SetupData* setup,
                                                                          DataList* input,
                                                                          void* /*state*/) {
  iw::ModuleStateScope moduleState;
  try {
    return iw::RunEntry(setup, input);
  } catch (...) {
    // Nothing of ours throws; an exception from the host's function ends the call
    // without a result.
    return nullptr;
  }
}

}  // extern "C"
