// The add-ons the browser loads into every tab, found as the browser finds them: the Browser
// Helper Objects entry names their classes, each class's registration names its library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/inproc/inproc_server.h"
#include "platform/com/com_ptr.h"

namespace dialora {

class BrowserHelperObjects {
 public:
  // Reads HKEY_LOCAL_MACHINE\...\Explorer\Browser Helper Objects and loads the library of every
  // class named there. A class that cannot be loaded is left out, with one line in `problems`.
  static std::unique_ptr<BrowserHelperObjects> Load(std::vector<std::string>& problems);

  // Creates one object of every loaded class and gives it `site`. An object that cannot be made
  // or has no IObjectWithSite is left out, with one line in `problems`.
  std::vector<com::ComPtr<com::IObjectWithSite>> CreateForTab(com::IUnknown* site,
                                                               std::vector<std::string>& problems);

  // Unloads every library that answers DllCanUnloadNow with S_OK; true when all did.
  bool UnloadAll();

  std::size_t size() const { return classes_.size(); }

 private:
  struct Loaded {
    com::CLSID clsid;
    std::unique_ptr<InprocServer> server;
  };
  std::vector<Loaded> classes_;
};

}  // namespace dialora
