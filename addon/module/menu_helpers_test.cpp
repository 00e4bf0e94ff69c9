// Exec of the two command objects: the settings program started from the registry's values,
// proved with a stand-in program that records its arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "addon/module/class_table.h"
#include "addon/module/hook_ids.h"
#include "config/registry/registry_store.h"
#include "platform/com/com_ptr.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora::hook {
namespace {

using namespace dialora::com;

// Writes its argument count and arguments, one a line, to "<its own path>.args".
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.args.part\"\n"
    "mv \"$0.args.part\" \"$0.args\"\n";

// Builds on testing::HiveTest, whose dir_ holds the program that InstallStandIn writes. Each test
// creates its command object through the class object.
class ExecTest : public testing::HiveTest {
 protected:
  ComPtr<IOleCommandTarget> Command(const CLSID& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(GetClassObject(clsid, IClassFactory::iid, factory.Out()), S_OK);
    ComPtr<IOleCommandTarget> command;
    EXPECT_EQ(factory->CreateInstance(nullptr, IOleCommandTarget::iid, command.Out()), S_OK);
    return command;
  }
  // Writes the recording shell script under dir_/bin, makes it executable, and points InstallPath
  // and Settings at it. Settings uses a backslash so ExecSettings's conversion is exercised.
  // Returns the path of the record file.
  std::string InstallStandIn() {
    std::filesystem::path program = dir_ / "bin" / "settings-stand-in";
    testing::WriteFile(program, kStandIn);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", dir_.string()), 0);
    EXPECT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "Settings", "bin\\settings-stand-in"), 0);
    return program.string() + ".args";
  }
  // The stand-in's record, once it has written it (the program runs on its own).
  static std::string WaitForRecord(const std::string& path) {
    // Polls every 10 ms for up to 3000 tries, about 30 seconds, since Exec does not wait. The
    // script writes to .args.part and then renames it, so a file that exists is complete. Removing
    // it lets the next Exec be awaited the same way.
    for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string record = testing::ReadFile(path);
    std::filesystem::remove(path);
    return record;
  }
};

TEST_F(ExecTest, MissingInstallPathOrSettingsGivesMinusOneAndStartsNothing) {
  // With neither value in the registry, both commands return -1.
  for (const CLSID* clsid : {&CLSID_PPMenuHelper, &CLSID_PPAboutMenuHelper})
    EXPECT_EQ(Command(*clsid)->Exec(nullptr, 0, 0, nullptr, nullptr), -1);
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", dir_.string()), 0);
  // InstallPath alone is not enough: the missing Settings value still gives -1.
  EXPECT_EQ(Command(CLSID_PPMenuHelper)->Exec(nullptr, 0, 0, nullptr, nullptr), -1);
}

TEST_F(ExecTest, ButtonStartsSettingsWithoutArgumentAndAboutWithAboutFlag) {
  std::string record = InstallStandIn();
  EXPECT_EQ(Command(CLSID_PPMenuHelper)->Exec(nullptr, 0, 0, nullptr, nullptr), S_OK);
  // The button passes an empty argument text, and the record "0\n" shows the program got no
  // arguments at all.
  EXPECT_EQ(WaitForRecord(record), "0\n");
  const GUID anyGroup = IID_IPPMenuHelper;
  // Group, command id and options are ignored. Only the About object's "--about" reaches the
  // program.
  EXPECT_EQ(Command(CLSID_PPAboutMenuHelper)->Exec(&anyGroup, 42, 2, nullptr, nullptr), S_OK);
  EXPECT_EQ(WaitForRecord(record), "1\n--about\n");
}

TEST_F(ExecTest, AProgramThatCannotStartStillReportsSuccess) {
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", dir_.string()), 0);
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "Settings", "missing"), 0);
  // The Settings value names no file, yet Exec reports S_OK because ExecSettings ignores
  // StartProgram's outcome.
  EXPECT_EQ(Command(CLSID_PPMenuHelper)->Exec(nullptr, 0, 0, nullptr, nullptr), S_OK);
}

}  // namespace
}  // namespace dialora::hook
