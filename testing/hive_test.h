// A test fixture whose tests each get both registry hives in a fresh folder (see TempHives):
// `dir_` is the folder, `machine_` and `user_` the hive paths.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_hives.h"

namespace dialora::testing {

class HiveTest : public ::testing::Test {
 protected:
  // `machine` and `user` are the hive paths below the folder.
  explicit HiveTest(const std::string& machine = "machine.reg",
                    const std::string& user = "user.reg")
      : hives_(machine, user), dir_(hives_.dir()), machine_(hives_.machine()),
        user_(hives_.user()) {}

  void SetUp() override { ASSERT_FALSE(dir_.empty()) << "no temporary folder"; }

  TempHives hives_;
  std::filesystem::path dir_, machine_, user_;
};

}  // namespace dialora::testing
