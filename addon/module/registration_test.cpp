// DllRegisterServer and DllUnregisterServer on a temporary machine hive.
#include <gtest/gtest.h>

#include "addon/module/class_table.h"
#include "platform/registry/registry.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora::hook {
namespace {

using namespace dialora::com;

// Every register and unregister call below gets this same module path.
constexpr char kLibrary[] = "/opt/dialora/lib/libDialoraHook.so";

class RegistrationTest : public testing::HiveTest {
 protected:
  // The whole hive file `machine_` read as text, so that one comparison checks every entry at
  // once.
  std::string Machine() { return testing::ReadFile(machine_); }
  // An expected hive, read by file name from the module's test data folder.
  static std::string Expected(const char* name) {
    return testing::ReadFile(std::string(DIALORA_MODULE_TESTDATA) + "/" + name);
  }
};

TEST_F(RegistrationTest, WritesExactlyTheEntriesOfTheScriptsAndTwiceIsOnce) {
  ASSERT_EQ(RegisterServer(kLibrary), S_OK);
  EXPECT_EQ(Machine(), Expected("registered.reg"));
  // A second registration must leave the hive exactly as the first one did.
  ASSERT_EQ(RegisterServer(kLibrary), S_OK);
  EXPECT_EQ(Machine(), Expected("registered.reg"));
}

TEST_F(RegistrationTest, UnregistrationLeavesTheKeysAboveAndWhatIsNotOurs) {
  // Another add-on's entries, and the machine's own, beside ours.
  const char* others =
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
      "Browser Helper Objects\\{11111111-2222-3333-4444-555555555555}]\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\"
      "{66666666-2222-3333-4444-555555555555}]\n\"MenuText\"=\"Other\"\n\n"
      "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n@=\"Other\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook]\n\"InstallPath\"=\"/opt/dialora\"\n\n";
  // The other entries go in before ours, so unregistration has to remove its own keys from among
  // them.
  std::string error;
  ASSERT_EQ(registry::ImportRegText(others, error), registry::Status::kOk) << error;
  ASSERT_EQ(RegisterServer(kLibrary), S_OK);
  ASSERT_EQ(UnregisterServer(kLibrary), S_OK);
  EXPECT_EQ(Machine(), Expected("unregistered_beside_others.reg"));
  // A second unregistration finds none of our entries and must still succeed.
  ASSERT_EQ(UnregisterServer(kLibrary), S_OK) << "nothing left to remove is no error";
}

TEST_F(RegistrationTest, OnAHiveThatCannotBeReadRegistrationFailsAndWritesNothing) {
  // The hive file now holds text that is not a hive; the last check shows that neither call
  // rewrote it.
  testing::WriteFile(machine_, "not a hive\n");
  EXPECT_TRUE(Failed(RegisterServer(kLibrary)));
  EXPECT_TRUE(Failed(UnregisterServer(kLibrary)));
  EXPECT_EQ(Machine(), "not a hive\n");
}

}  // namespace
}  // namespace dialora::hook
