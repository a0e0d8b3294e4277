// isoweaver: meshes an implicit surface from the command line.
#include "tools/isoweaver/isoweaver_app.h"

int main(int argc, char** argv) { return iw::cli::RunIsoweaver(argc, argv); }
