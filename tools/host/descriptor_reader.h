// Reading the library's descriptor (DLL_Descr) from its raw bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace iw::host {

struct PortInfo {
  std::int32_t typeCode = 0;
  std::string typeName;
};

struct ModuleInfo {
  std::int32_t kind = 0;
  std::string name;
  std::string description;
  std::vector<PortInfo> inputs;
  std::vector<PortInfo> outputs;
};

// The modules a descriptor lists. False with a reason when the descriptor is
// null or implausible (negative or huge counts, null arrays with entries).
bool ReadDescriptor(const void* descriptor, std::vector<ModuleInfo>& modules, std::string& error);

// Writes the modules as the host stand-in prints them.
void PrintModules(const std::vector<ModuleInfo>& modules, std::ostream& out);

}  // namespace iw::host
