/*
 * Replaces files by way of a temporary neighbour. WriteFileReplacing checks the target, creates
 * the temporary file, lets the callback fill it by name and then renames it over path;
 * WriteFileStream adds opening, checking and closing a stream. Failure reasons travel through
 * errno, so its value is saved before calls that could change it.
 */
#include "tools/isoweaver/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/isoweaver/interrupt_handler.h"

namespace iw::cli {
namespace {

// Gives "a" for "a/b.obj", "/" for "/b.obj" and "." for "b.obj", so the result always names a
// directory.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string CheckWritable(const std::string& path) {
  // This test must come first, because back() on an empty string is undefined.
  if (path.empty()) return "empty file name";
  if (path.back() == '/') return "the name is a directory";
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "the name is a directory";
  const std::string directory = DirectoryOf(path);
  if (stat(directory.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  // Creating and renaming an entry needs write and search permission on the directory; the
  // permissions of an existing file do not matter to a rename.
  if (access(directory.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

bool WriteFileReplacing(const std::string& path,
                        const std::function<bool(const std::string& tempPath)>& write,
                        std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const std::string problem = CheckWritable(path);
  if (!problem.empty()) return fail(problem);

  // The temporary file is registered for removal by an aborting Ctrl-C before
  // that signal can arrive.
  std::string temp = DirectoryOf(path) + "/." + BaseOf(path) + ".XXXXXX";
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  const int fd = mkstemp(temp.data());
  // errno is kept here because the registration and the signal mask calls may overwrite it.
  const int made = errno;
  if (fd >= 0) RegisterPendingFile(temp.c_str());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return fail(std::strerror(made));
  // Only the name is needed from here on: the callback opens the file itself.
  close(fd);

  errno = 0;
  bool written = write(temp);
  std::string why = written ? "" : (errno ? std::strerror(errno) : "write error");
  if (written) {
    // The new file gets the permissions a plain fopen would have given it.
    const mode_t mask = umask(0);
    umask(mask);
    // mkstemp creates the file with mode 0600. With a mask of 022 this gives 0666 & ~022 = 0644.
    chmod(temp.c_str(), 0666 & ~mask);
    if (rename(temp.c_str(), path.c_str()) != 0) {
      written = false;
      why = std::strerror(errno);
    }
  }
  if (!written) unlink(temp.c_str());
  // The registration ends after the rename or unlink, when the temporary name is gone.
  RegisterPendingFile(nullptr);
  return written ? true : fail(why);
}

bool WriteFileStream(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string* error) {
  return WriteFileReplacing(
      path,
      [&](const std::string& temp) {
        std::FILE* out = std::fopen(temp.c_str(), "wb");
        if (!out) return false;
        errno = 0;
        bool ok = write(out) && !std::ferror(out);
        // The first error wins: a later failure of the flush or the close is recorded only if all
        // went well before it.
        int err = ok ? 0 : errno;
        if (std::fflush(out) != 0 && ok) ok = false, err = errno;
        if (std::fclose(out) != 0 && ok) ok = false, err = errno;
        errno = err;
        return ok;
      },
      error);
}

}  // namespace iw::cli
