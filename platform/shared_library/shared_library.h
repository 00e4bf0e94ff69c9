// A shared library loaded by path for the time of one use, unloaded when the object goes.
#pragma once

#include <string>

namespace dialora {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library file at `path` (no search of library folders: the path is taken as a
  // file path even without a folder part). Returns 0, or -1 when it cannot be loaded.
  int Open(const std::string& path);
  // The address of the exported symbol `name`, or null when the library has none.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;  // the loader's handle; null until Open succeeds
};

// The full path of the loaded library (or program) whose code or data holds `address`; empty
// when none does.
std::string LibraryPathOf(const void* address);

}  // namespace dialora
