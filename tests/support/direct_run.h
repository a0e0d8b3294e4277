// A host's direct run through the run entry: setup data with the dialog off and a
// one-item input list carrying the function. Tests adjust params before Run.
#pragma once

#include <cstdint>

#include "isoweaver.h"
#include "module/params.h"

namespace iw::testing_support {

struct DirectRun {
  ParamBlock params{};
  SetupData setup{};
  DataItem item{};
  DataList input{};

  DirectRun(ImplicitFunction f, std::int32_t method) {
    SetDefaultParams(&params);
    params.runWithDialog = 0;
    params.method = method;
    setup.params = &params;
    setup.size = static_cast<std::int32_t>(sizeof(ParamBlock));
    item.typeCode = ISOWEAVER_TYPE_IMPLICIT_FUNCTION;
    item.data = reinterpret_cast<void*>(f);
    input.count = 1;
    input.items = &item;
  }
  DirectRun(const DirectRun&) = delete;
  DirectRun& operator=(const DirectRun&) = delete;

  DataList* Run() { return ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(&setup, &input, nullptr); }
};

}  // namespace iw::testing_support
