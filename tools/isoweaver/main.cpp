// isoweaver: meshes an implicit surface from the command line.
#include <csignal>

#include "tools/isoweaver/isoweaver_app.h"

int main(int argc, char** argv) {
  // A reader that closes the pipe early (isoweaver ... | head) must not end the
  // command: its files are written first, and the status tells how it went.
  std::signal(SIGPIPE, SIG_IGN);
  return iw::cli::RunIsoweaver(argc, argv);
}
