// The dynamic loader's dlopen/dlsym/dlclose behind SharedLibrary.
#include "platform/shared_library/shared_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace dialora {

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

int SharedLibrary::Open(const std::string& path) {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
  if (path.empty()) return -1;
  // A name without "/" would make dlopen search the library folders; "./" keeps it a file path.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr ? 0 : -1;
}

std::string LibraryPathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : path.string();
}

void* SharedLibrary::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace dialora
