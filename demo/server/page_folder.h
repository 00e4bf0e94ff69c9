// Pages the stand-in server serves from a folder, for demos and experiments that need a page
// over HTTP (a page with a Content-Security-Policy header, say). Only regular files inside the
// folder are served: no "..", no link that leads out of it, nothing over 16 MiB.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "demo/server/call_api.h"

namespace dialora::demo {

class PageFolder {
 public:
  // An empty `folder` serves nothing.
  explicit PageFolder(std::string folder = "");

  // The file for `target`'s path ("/demo.html?x" -> FOLDER/demo.html; a path ending in "/"
  // takes its index.html), or nothing when the folder has no such file.
  std::optional<Answer> Find(std::string_view target) const;

 private:
  std::string folder_;  // canonical, or empty
};

}  // namespace dialora::demo
