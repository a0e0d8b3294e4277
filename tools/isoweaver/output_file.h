// Writing a file so that nothing half-written is ever left under its name: the
// content goes to a new temporary file in the same directory, which replaces the
// requested name only once it has been written and closed without error.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace iw::cli {

// Writes path through write, which gets the temporary file's name and returns
// false when its writing failed (write may open the file itself, e.g. in text
// mode, or use the stream given by WriteFileStream). True when path now holds the
// new content; false with the reason in *error, and then path is untouched and no
// temporary file is left.
bool WriteFileReplacing(const std::string& path,
                        const std::function<bool(const std::string& tempPath)>& write,
                        std::string* error);

// As WriteFileReplacing, for a writer that writes to a binary stream; the stream
// is checked for errors and closed here.
bool WriteFileStream(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string* error);

// The problem that would make writing path fail at once (missing directory, a
// directory under that name, no permission), or an empty text. Used before a run
// so that a long run is not made for nothing.
std::string CheckWritable(const std::string& path);

}  // namespace iw::cli
