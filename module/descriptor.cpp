// The library's descriptor: Get_Modules makes it, Free_DLL_Descr releases it.
//
// Every string, port array, port list, the module array and the descriptor are
// blocks of their own, all from the C allocator (malloc/realloc/free), so each
// is released with the allocator that made it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "isoweaver.h"

namespace {

constexpr std::int32_t kModuleKind = 2;
constexpr char kModuleName[] = ISOWEAVER_MODULE_NAME;
constexpr char kDescription[] = "Make a triangle net from the implicit function";
constexpr char kInputTypeName[] = "Implicit function";
constexpr char kOutputTypeName[] = "Triangle net";

char* CopyString(const char* text) {
  const std::size_t bytes = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

PortList* NewPortList() {
  PortList* list = static_cast<PortList*>(std::malloc(sizeof(PortList)));
  if (list == nullptr) return nullptr;
  list->count = 0;
  list->ports = nullptr;
  return list;
}

// Grows the port array to count + 1 entries and fills the new last one. False,
// with the list unchanged, when memory runs out.
bool AppendPort(PortList* list, std::int32_t typeCode, const char* typeName) {
  char* name = CopyString(typeName);
  if (name == nullptr) return false;
  const std::size_t count = static_cast<std::size_t>(list->count) + 1;
  void* grown = std::realloc(list->ports, count * sizeof(PortEntry));
  if (grown == nullptr) {
    std::free(name);
    return false;
  }
  list->ports = static_cast<PortEntry*>(grown);
  list->ports[count - 1].typeCode = typeCode;
  list->ports[count - 1].typeName = name;
  list->count = static_cast<std::int32_t>(count);
  return true;
}

// Each port's type name, then the port array, then the list itself.
void FreePortList(PortList* list) {
  if (list == nullptr) return;
  PortEntry* ports = list->ports;
  for (std::int32_t i = 0; ports != nullptr && i < list->count; ++i) std::free(ports[i].typeName);
  std::free(ports);
  std::free(list);
}

// Inputs, outputs, description, name; the entry's own bytes belong to the array.
void FreeModuleEntry(ModuleDescr* entry) {
  FreePortList(entry->inputs);
  FreePortList(entry->outputs);
  std::free(entry->description);
  std::free(entry->name);
}

// Fills a zeroed entry. False when memory runs out; what was made stays in the
// entry for FreeModuleEntry.
bool FillModuleEntry(ModuleDescr* entry) {
  entry->kind = kModuleKind;
  entry->inputs = NewPortList();
  entry->outputs = NewPortList();
  entry->name = CopyString(kModuleName);
  entry->description = CopyString(kDescription);
  if (entry->inputs == nullptr || entry->outputs == nullptr || entry->name == nullptr ||
      entry->description == nullptr)
    return false;
  return AppendPort(entry->inputs, ISOWEAVER_TYPE_IMPLICIT_FUNCTION, kInputTypeName) &&
         AppendPort(entry->outputs, ISOWEAVER_TYPE_TRIANGLE_NET, kOutputTypeName);
}

}  // namespace

extern "C" {

ISOWEAVER_API DLL_Descr* ISOWEAVER_CALL Get_Modules(void) {
  DLL_Descr* descriptor = static_cast<DLL_Descr*>(std::malloc(sizeof(DLL_Descr)));
  if (descriptor == nullptr) return nullptr;
  descriptor->moduleCount = 0;
  descriptor->modules = static_cast<ModuleDescr*>(std::calloc(1, sizeof(ModuleDescr)));
  if (descriptor->modules == nullptr) {
    Free_DLL_Descr(descriptor);
    return nullptr;
  }
  descriptor->moduleCount = 1;
  if (!FillModuleEntry(&descriptor->modules[0])) {
    Free_DLL_Descr(descriptor);
    return nullptr;
  }
  return descriptor;
}

ISOWEAVER_API int32_t ISOWEAVER_CALL Free_DLL_Descr(DLL_Descr* descriptor) {
  if (descriptor == nullptr) return 0;
  ModuleDescr* modules = descriptor->modules;
  for (std::int32_t i = 0; modules != nullptr && i < descriptor->moduleCount; ++i)
    FreeModuleEntry(&modules[i]);
  std::free(modules);
  std::free(descriptor);
  return 0;
}

}  // extern "C"
