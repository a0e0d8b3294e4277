/*
 * Turns the raw descriptor of a module library into plain C++ values and prints them.
 * ReadDescriptor checks the module count and array, then walks the records by byte offset and
 * hands each module's two port lists to ReadPorts; the first implausible list ends the read with a
 * reason in error. Text is copied into std::string, so the result stays usable after the
 * descriptor is released.
 */
#include "tools/host/descriptor_reader.h"

#include "tools/host/raw_records.h"

namespace iw::host {

namespace {

// Upper bound for module and port counts alike: 1000 passes, 1001 is refused before an entry is
// read.
constexpr std::int32_t kMaxEntries = 1000;

// A null text becomes "(null)", since building a std::string from a null pointer is undefined.
std::string ReadString(const void* text) {
  return text != nullptr ? std::string(static_cast<const char*>(text)) : std::string("(null)");
}

bool ReadPorts(const void* list, std::vector<PortInfo>& ports, std::string& error) {
  if (list == nullptr) {
    error = "port list missing";
    return false;
  }
  const std::int32_t count = ReadI32(list, raw::kPortListCount);
  const void* entries = ReadPtr(list, raw::kPortListPorts);
  // A null array is accepted only with a count of 0, where the loop below never reads it.
  if (count < 0 || count > kMaxEntries || (count > 0 && entries == nullptr)) {
    error = "port list of " + std::to_string(count) + " entries is implausible";
    return false;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    // Steps in bytes by the record size of the raw layout, so entry 2 starts at 2 *
    // kPortSize.at().
    const auto* entry = static_cast<const unsigned char*>(entries) + i * raw::kPortSize.at();
    ports.push_back(
        {ReadI32(entry, raw::kPortTypeCode), ReadString(ReadPtr(entry, raw::kPortTypeName))});
  }
  return true;
}

void PrintPorts(const char* label, const std::vector<PortInfo>& ports, std::ostream& out) {
  for (std::size_t i = 0; i < ports.size(); ++i)
    out << "  " << label << ' ' << i + 1 << ": type " << ports[i].typeCode << " \""
        << ports[i].typeName << "\"\n";
}

}  // namespace

bool ReadDescriptor(const void* descriptor, std::vector<ModuleInfo>& modules, std::string& error) {
  if (descriptor == nullptr) {
    error = "Get_Modules returned null";
    return false;
  }
  const std::int32_t count = ReadI32(descriptor, raw::kDescrModuleCount);
  const void* array = ReadPtr(descriptor, raw::kDescrModules);
  if (count < 0 || count > kMaxEntries || (count > 0 && array == nullptr)) {
    error = "descriptor of " + std::to_string(count) + " modules is implausible";
    return false;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const auto* entry = static_cast<const unsigned char*>(array) + i * raw::kModuleSize.at();
    ModuleInfo module;
    module.kind = ReadI32(entry, raw::kModuleKind);
    module.name = ReadString(ReadPtr(entry, raw::kModuleName));
    module.description = ReadString(ReadPtr(entry, raw::kModuleDescription));
    // If either list fails, this module is dropped, but those before it stay in modules.
    if (!ReadPorts(ReadPtr(entry, raw::kModuleInputs), module.inputs, error) ||
        !ReadPorts(ReadPtr(entry, raw::kModuleOutputs), module.outputs, error))
      return false;
    modules.push_back(std::move(module));
  }
  return true;
}

void PrintModules(const std::vector<ModuleInfo>& modules, std::ostream& out) {
  out << "Modules: " << modules.size() << '\n';
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const ModuleInfo& m = modules[i];
    out << "Module " << i + 1 << ": \"" << m.name << "\" (kind " << m.kind << ")\n";
    out << "  Description: \"" << m.description << "\"\n";
    PrintPorts("Input", m.inputs, out);
    PrintPorts("Output", m.outputs, out);
  }
}

}  // namespace iw::host
