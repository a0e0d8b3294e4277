#include "platform/window_templates.h"

namespace iw {
namespace {

// Set and read on the thread that runs the dialogs, like every window call.
const DialogTemplate* g_templates = nullptr;
std::size_t g_templateCount = 0;

}  // namespace

void SetDialogTemplates(const DialogTemplate* templates, std::size_t count) {
  g_templates = templates;
  g_templateCount = templates != nullptr ? count : 0;
}

const DialogTemplate* FindDialogTemplate(int id) {
  for (std::size_t i = 0; i < g_templateCount; ++i) {
    if (g_templates[i].id == id) return &g_templates[i];
  }
  return nullptr;
}

}  // namespace iw
