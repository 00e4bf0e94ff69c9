/*
 * The constructor saves the earlier values of both variables (nullopt when unset) and then points
 * them at the hive paths. The destructor sets each saved value back, or unsets the variable.
 */
#include "testing/temp_hives.h"

#include <stdlib.h>

namespace dialora::testing {

// These initializers rely on folder_ being declared before machine_ and user_. With an empty
// folder path, the hives become the bare relative names.
TempHives::TempHives(const std::string& machine, const std::string& user)
    : machine_(std::filesystem::path(folder_.path()) / machine),
      user_(std::filesystem::path(folder_.path()) / user) {
  for (const char* name : {"DIALORA_MACHINE_HIVE", "DIALORA_USER_HIVE"}) {
    const char* value = ::getenv(name);
    saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  ::setenv("DIALORA_MACHINE_HIVE", machine_.c_str(), 1);
  ::setenv("DIALORA_USER_HIVE", user_.c_str(), 1);
}

TempHives::~TempHives() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace dialora::testing
