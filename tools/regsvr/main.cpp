// dialora-regsvr: registers an in-process server library, or removes its registration, by
// calling its DllRegisterServer or DllUnregisterServer (the role regsvr32 plays).
//
//   dialora-regsvr [/u] [/s] LIBRARY
//
// /u unregisters; /s prints nothing. Exit status 0 on success, 1 when the library cannot be
// loaded, lacks the function or the function fails, 2 on a usage error.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/com.h"
#include "platform/shared_library/shared_library.h"

namespace {

constexpr char kUsage[] = "usage: dialora-regsvr [/u] [/s] LIBRARY\n";

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "/u" || a == "-u" || a == "/U") {
      unregister = true;
    } else if (a == "/s" || a == "-s" || a == "/S") {
      silent = true;
    } else if (library.empty() && !a.empty() && a[0] != '-' && !(a[0] == '/' && a.size() == 2)) {
      library = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (library.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The library registers the path it was loaded from: make it a full one.
  std::error_code ec;
  std::string path = std::filesystem::absolute(library, ec).string();
  if (ec) path = library;

  const char* function = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  dialora::SharedLibrary loaded;
  if (loaded.Open(path) != 0) {
    std::fprintf(stderr, "dialora-regsvr: %s cannot be loaded\n", path.c_str());
    return 1;
  }
  auto call = reinterpret_cast<dialora::com::DllRegisterServerFunction>(loaded.Symbol(function));
  if (call == nullptr) {
    std::fprintf(stderr, "dialora-regsvr: %s has no %s: it is not a server library\n",
                 path.c_str(), function);
    return 1;
  }
  dialora::com::HRESULT hr = call();
  if (dialora::com::Failed(hr)) {
    std::fprintf(stderr, "dialora-regsvr: %s in %s failed with 0x%08X\n", function, path.c_str(),
                 static_cast<unsigned>(hr));
    return 1;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", function, path.c_str());
  return 0;
}
