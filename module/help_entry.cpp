// The entries that neither make nor take data: the help text and the state release.
#include "isoweaver.h"

namespace {

// Shown by the About window too. Lines are separated by CR LF.
constexpr char kHelpText[] =
    "Isoweaver Software Laboratory\r\n"
    "Surface Meshing Group\r\n"
    "12 Lattice Lane, 10115 Gridtown\r\n"
    "\r\n"
    "Isoweaver: triangle nets of implicit surfaces\r\n"
    "Version " ISOWEAVER_VERSION_TEXT
    "\r\n"
    "\r\n"
    "Part of the research project \"Visualization of implicitly defined surfaces\"\r\n"
    "\r\n"
    "Authors: the Isoweaver developers";

}  // namespace

extern "C" {

ISOWEAVER_API int32_t ISOWEAVER_CALL ISOWEAVER_ENTRY(_FREE_STATE)(void* /*state*/) { return 0; }

ISOWEAVER_API const char* ISOWEAVER_CALL ISOWEAVER_ENTRY(_HELP_FUNC)(void) { return kHelpText; }

}  // extern "C"
