// Both registry hives in a fresh temporary folder, named to the registry through
// DIALORA_MACHINE_HIVE and DIALORA_USER_HIVE while the object lives; the variables are restored
// and the folder removed when it goes. The hive files themselves are not made.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_folder.h"

namespace dialora::testing {

class TempHives {
 public:
  // `machine` and `user` are the hive paths below the folder.
  explicit TempHives(const std::string& machine = "machine.reg",
                     const std::string& user = "user.reg");
  ~TempHives();
  TempHives(const TempHives&) = delete;
  TempHives& operator=(const TempHives&) = delete;

  // Empty when no folder could be made.
  std::filesystem::path dir() const { return folder_.path(); }
  const std::filesystem::path& machine() const { return machine_; }
  const std::filesystem::path& user() const { return user_; }

 private:
  TempFolder folder_;
  std::filesystem::path machine_, user_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace dialora::testing
