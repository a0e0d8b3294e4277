// The isoweaver command as a function, so tests can run it in-process too.
#pragma once

namespace iw::cli {

// Exit status 0: a mesh was made (also after a stop, with the partial mesh);
// 1: no mesh ("Start point not found." or "No data generated."); 2: a usage
// error; 3: an output file could not be written.
int RunIsoweaver(int argc, const char* const* argv);

}  // namespace iw::cli
