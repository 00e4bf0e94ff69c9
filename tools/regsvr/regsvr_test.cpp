// dialora-regsvr as a real process on the built add-on library.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "config/registry/registry_store.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora {
namespace {

// Runs the tool through the shell so that its standard output and error go to one file. The single
// quotes keep paths that contain spaces intact.
class RegsvrTest : public testing::HiveTest {
 protected:
  // Runs the tool with `arguments`; returns its exit status and keeps what it printed.
  int Run(const std::string& arguments) {
    std::filesystem::path out = dir_ / "out.txt";
    std::string command = std::string("'") + DIALORA_REGSVR_PROGRAM + "' " + arguments + " > '" +
                          out.string() + "' 2>&1";
    int status = std::system(command.c_str());
    output_ = testing::ReadFile(out);
    // system returns a wait status; a child killed by a signal gives -1 instead of an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output_;
};

TEST_F(RegsvrTest, RegistersAndUnregistersTheLibraryUnderItsFullPath) {
  const std::string library = DIALORA_HOOK_LIBRARY;
  // Registration stores the library path as the default value of the class's InprocServer32 key,
  // and the test compares that value with the path passed on the command line.
  ASSERT_EQ(Run("'" + library + "'"), 0) << output_;
  EXPECT_EQ(output_, "DllRegisterServer in " + library + " succeeded.\n");
  std::string inproc;
  EXPECT_EQ(ReadRegString(RegRoot::ClassesRoot,
                          "CLSID\\{383D1CD3-210D-4F96-BD06-9E2A2EE0BF9F}\\InprocServer32", "",
                          inproc),
            0);
  EXPECT_EQ(inproc, library);

  // /u with /s removes that key and prints nothing, after which reading the value fails.
  ASSERT_EQ(Run("/u /s '" + library + "'"), 0) << output_;
  EXPECT_EQ(output_, "");
  EXPECT_NE(ReadRegString(RegRoot::ClassesRoot,
                          "CLSID\\{383D1CD3-210D-4F96-BD06-9E2A2EE0BF9F}\\InprocServer32", "",
                          inproc),
            0);
}

TEST_F(RegsvrTest, MissingOrForeignLibrariesAndBadUsageFailClearly) {
  EXPECT_EQ(Run("'" + (dir_ / "missing.so").string() + "'"), 1);
  EXPECT_NE(output_.find("cannot be loaded"), std::string::npos) << output_;
  // This library loads but lacks DllRegisterServer, so the tool refuses it with exit 1.
  EXPECT_EQ(Run(std::string("'") + DIALORA_CRYPTO_LIBRARY + "'"), 1);
  EXPECT_NE(output_.find("has no DllRegisterServer"), std::string::npos) << output_;
  EXPECT_EQ(Run(""), 2);
  // /x is an unknown two-character switch, so the tool reports a usage error with code 2.
  EXPECT_EQ(Run("/x lib.so"), 2);
  // A hive that cannot be written: the library's failure is the tool's.
  testing::WriteFile(machine_, "damaged\n");
  // With the machine hive unparsable, the register call returns a failing HRESULT, which the tool
  // reports as exit 1 with the code in hex.
  EXPECT_EQ(Run(std::string("'") + DIALORA_HOOK_LIBRARY + "'"), 1);
  EXPECT_NE(output_.find("failed with 0x"), std::string::npos) << output_;
}

}  // namespace
}  // namespace dialora
