// The subscriber interface of the settings watcher: told when the settings folder changed.
#pragma once

#include <cstdint>

namespace dialora {

class FileNotifier {
 public:
  virtual ~FileNotifier() = default;
  // Called on the watcher's thread after a change in the settings folder; both arguments are
  // always 0. The browser object reloads its settings record here.
  virtual void OnSettingsChanged(std::int32_t, std::int32_t) = 0;
};

}  // namespace dialora
