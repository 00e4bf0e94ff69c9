// Runs tools/install/dialora-install as a real process into prefixes and hives in a temporary
// folder: from the real build, and from small stand-in builds for the cases a real build cannot
// show (a program that leaves the build, a build that is not there).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/install/install_utils.h"
#include "config/registry/registry_store.h"
#include "testing/child_process.h"
#include "testing/files.h"
#include "testing/hive_test.h"


namespace dialora {
namespace {

namespace fs = std::filesystem;

using testing::ProgramResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::WriteFile;

// Everything a second run could change under a folder: each entry's type, mode, inode,
// modification time to the nanosecond and a hash of its bytes (short enough to print).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(root)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      facts += " " + std::to_string(std::hash<std::string>{}(ReadFile(entry.path())));
    }
    entries[fs::relative(entry.path(), root).string()] = facts;
  }
  return entries;
}

std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> names;
  if (!fs::exists(root)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).string() +
                    (entry.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class InstallStepTest : public testing::HiveTest {
 protected:
  ProgramResult Install(const fs::path& prefix, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"install", prefix.string()};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(DIALORA_INSTALL_SCRIPT, args, dir_.string());
  }
  ProgramResult Uninstall(const fs::path& prefix) {
    return RunProgram(DIALORA_INSTALL_SCRIPT, {"uninstall", prefix.string()}, dir_.string());
  }
  // A stand-in build: the real dialora-reg (install writes the hive with it), small files for
  // the other programs and the crypto library, and the project version in CMakeCache.txt.
  fs::path FakeBuild(const std::vector<std::string>& programs) {
    const fs::path build = dir_ / "fake-build";
    fs::create_directories(build / "bin");
    fs::create_directories(build / "lib");
    fs::copy_file(DIALORA_REG_PROGRAM, build / "bin" / "dialora-reg",
                  fs::copy_options::overwrite_existing);
    for (const std::string& name : programs) {
      WriteFile(build / "bin" / name, "#!/bin/sh\necho " + name + "\n");
      fs::permissions(build / "bin" / name, fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
    }
    WriteFile(build / "lib" / "libDialoraCrypto.so", "not really a library\n");
    WriteFile(build / "CMakeCache.txt", "CMAKE_PROJECT_VERSION:STATIC=1.2.3\n");
    return build;
  }
  static std::vector<std::string> AllPrograms() {
    return {"dialora-browser", "Settings", "dialora-scan"};
  }
  std::string Hive() const { return ReadFile(machine_); }
};

// From the real build into a prefix that does not exist yet, with the hive at its default place
// inside the prefix: the programs, the crypto library and addon/imgs are there, and the values
// the programs read lead to them. The installed programs run.
TEST_F(InstallStepTest, RealBuildIntoAFreshPrefix) {
  const fs::path prefix = dir_ / "opt" / "dialora";
  ProgramResult r = Install(prefix, {"--build", DIALORA_BUILD_DIR});
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path hive = prefix / "var/lib/dialora/machine.reg";
  EXPECT_TRUE(Contains(r.out, "export DIALORA_MACHINE_HIVE=" + hive.string())) << r.out;
  EXPECT_FALSE(fs::exists(machine_)) << "the hive of the environment is not used";

  for (const char* program : {"dialora-browser", "Settings", "dialora-reg", "dialora-scan"}) {
    EXPECT_EQ(ReadFile(prefix / "bin" / program),
              ReadFile(fs::path(DIALORA_BUILD_DIR) / "bin" / program))
        << program;
  }
  for (const char* program : {"DialoraAppHelper", "DialoraMessageBox", "dialora-native-host"}) {
    EXPECT_EQ(fs::exists(prefix / "bin" / program),
              fs::exists(fs::path(DIALORA_BUILD_DIR) / "bin" / program))
        << program;
  }
  // The toolbar extension, where dialora-browser looks for it.
  for (const char* file : {"manifest.json", "background.js", "icons/202_16.png"}) {
    EXPECT_EQ(ReadFile(prefix / "extension" / file),
              ReadFile(fs::path(DIALORA_SOURCE_DIR "/addon/extension") / file))
        << file;
  }
  for (const auto& image : fs::directory_iterator(DIALORA_SOURCE_DIR "/addon/imgs")) {
    const std::string name = image.path().filename().string();
    if (name.front() == '.') continue;
    EXPECT_EQ(ReadFile(prefix / "imgs" / name), ReadFile(image.path())) << name;
  }

  ASSERT_EQ(::setenv("DIALORA_MACHINE_HIVE", hive.c_str(), 1), 0);  // TempHives restores it
  std::string text;
  ASSERT_EQ(ReadInstallPath(text), 0);
  EXPECT_EQ(text, prefix.string());
  ASSERT_EQ(ReadLibCrypto(text), 0);
  EXPECT_EQ(ReadFile(InstallFilePath(text)),
            ReadFile(fs::path(DIALORA_BUILD_DIR) / "lib/libDialoraCrypto.so"));
  ASSERT_EQ(ReadSettingsProgram(text), 0);
  EXPECT_EQ(InstallFilePath(text), (prefix / "bin/Settings").string());
  ASSERT_EQ(ReadAppHelperProgram(text), 0);
  EXPECT_EQ(InstallFilePath(text), (prefix / "bin/DialoraAppHelper").string());
  std::uint32_t version = 0;
  ASSERT_EQ(ReadCurrentVersion(version), 0);
  EXPECT_EQ(version, 100u);  // the project's 1.0.0
  ASSERT_EQ(ReadCurrentBuildNumber(text), 0);
  EXPECT_GE(text.size(), 8u);  // "YY.MM.DD" first, as the update check compares it
  ASSERT_EQ(ReadDialoraCssFile(text), 0);
  EXPECT_FALSE(text.empty());
  for (const char* value :
       {"voip_extension_start", "voip_extension_middle", "voip_extension_end"}) {
    ASSERT_EQ(ReadImageName(value, text), 0) << value;
    std::string url;
    ImageFileUrl(text, url);
    EXPECT_EQ(url, "file://" + prefix.string() + "/imgs/" + text);
  }

  // The installed programs work from the prefix with that hive.
  ProgramResult query = RunProgram((prefix / "bin/dialora-reg").string(),
                            {"query", "HKLM\\Software\\Kovra\\DialoraHook", "/v", "InstallPath"},
                            dir_);
  EXPECT_EQ(query.code, 0);
  EXPECT_TRUE(Contains(query.out, "InstallPath    REG_SZ    " + prefix.string())) << query.out;
  ProgramResult scan = RunProgram((prefix / "bin/dialora-scan").string(),
                           {"--count", DIALORA_SOURCE_DIR "/demo/demo.html"}, dir_);
  EXPECT_EQ(scan.code, 0) << scan.err;

  ASSERT_EQ(Uninstall(prefix).code, 0);
  EXPECT_FALSE(fs::exists(dir_ / "opt")) << "every folder install made goes";
}

// A second run finds everything right and touches nothing: not a file, not a folder's time, not
// the hive's bytes or inode.
TEST_F(InstallStepTest, SecondRunChangesNothing) {
  const fs::path prefix = dir_ / "prefix";
  const fs::path build = FakeBuild(AllPrograms());
  ASSERT_EQ(Install(prefix, {"--build", build.string(), "--hive", machine_.string()}).code, 0);
  const auto prefixBefore = Snapshot(prefix);
  const std::string hiveBefore = Hive();
  struct stat hiveStat {};
  ASSERT_EQ(::stat(machine_.c_str(), &hiveStat), 0);

  ProgramResult again = Install(prefix, {"--build", build.string(), "--hive", machine_.string()});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, "is up to date")) << again.out;
  EXPECT_EQ(Snapshot(prefix), prefixBefore);
  EXPECT_EQ(Hive(), hiveBefore);
  struct stat hiveAfter {};
  ASSERT_EQ(::stat(machine_.c_str(), &hiveAfter), 0);
  EXPECT_EQ(hiveAfter.st_ino, hiveStat.st_ino);
  EXPECT_EQ(hiveAfter.st_mtim.tv_nsec, hiveStat.st_mtim.tv_nsec);
  EXPECT_EQ(hiveAfter.st_mtim.tv_sec, hiveStat.st_mtim.tv_sec);

  // A new build is taken in: a changed program is replaced, a program that left the build goes,
  // one that joined it comes.
  WriteFile(build / "bin/Settings", "#!/bin/sh\necho newer\n");
  fs::remove(build / "bin/dialora-browser");
  ProgramResult missing = Install(prefix, {"--build", build.string(), "--hive", machine_.string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(Contains(missing.err, "bin/dialora-browser missing")) << missing.err;
  fs::copy_file(build / "bin/Settings", build / "bin/dialora-browser");
  fs::copy_file(build / "bin/Settings", build / "bin/DialoraAppHelper");
  fs::copy_file(build / "lib/libDialoraCrypto.so", build / "lib/libDialoraExtra.so");
  ASSERT_EQ(Install(prefix, {"--build", build.string(), "--hive", machine_.string()}).code, 0);
  EXPECT_EQ(ReadFile(prefix / "bin/Settings"), "#!/bin/sh\necho newer\n");
  EXPECT_TRUE(fs::exists(prefix / "bin/DialoraAppHelper"));
  EXPECT_TRUE(fs::exists(prefix / "lib/libDialoraExtra.so"));
  fs::remove(build / "lib/libDialoraExtra.so");
  ASSERT_EQ(Install(prefix, {"--build", build.string(), "--hive", machine_.string()}).code, 0);
  EXPECT_FALSE(fs::exists(prefix / "lib/libDialoraExtra.so"));
}

// Uninstall takes away exactly what install wrote: the user's own files in the prefix and the
// other keys and values of the hive stay, and the hive comes back to its very bytes.
TEST_F(InstallStepTest, UninstallLeavesEverythingElse) {
  const fs::path prefix = dir_ / "prefix";
  const fs::path build = FakeBuild(AllPrograms());
  WriteFile(prefix / "bin/my-own-tool", "mine\n");
  WriteFile(prefix / "notes.txt", "mine too\n");
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, "Software\\Other", "Keep", "yes"), 0);
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "CustomByHand", "stays"), 0);
  const std::string hiveBefore = Hive();
  const auto filesBefore = FilesBelow(prefix);

  ASSERT_EQ(Install(prefix, {"--build", build.string(), "--hive", machine_.string()}).code, 0);
  std::string text;
  ASSERT_EQ(ReadInstallPath(text), 0);
  EXPECT_EQ(text, prefix.string());
  ProgramResult r = Uninstall(prefix);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Hive(), hiveBefore);
  EXPECT_EQ(FilesBelow(prefix), filesBefore);

  // What changed since the install is kept, and said; the rest goes.
  ASSERT_EQ(Install(prefix, {"--build", build.string(), "--hive", machine_.string()}).code, 0);
  WriteFile(prefix / "bin/Settings", "edited by hand\n");
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", "/elsewhere"), 0);
  r = Uninstall(prefix);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "kept " + (prefix / "bin/Settings").string())) << r.err;
  EXPECT_TRUE(Contains(r.err, "InstallPath: it changed")) << r.err;
  EXPECT_EQ(ReadFile(prefix / "bin/Settings"), "edited by hand\n");
  EXPECT_FALSE(fs::exists(prefix / "bin/dialora-scan"));
  ASSERT_EQ(ReadInstallPath(text), 0);
  EXPECT_EQ(text, "/elsewhere");
  EXPECT_EQ(ReadLibCrypto(text), -1);
}

// With the add-on library and dialora-regsvr in the build, install registers the installed
// library, a second run finds the registration right, and uninstall removes it.
TEST_F(InstallStepTest, RegistersTheAddOnLibrary) {
  const fs::path prefix = dir_ / "prefix";
  const fs::path build = FakeBuild(AllPrograms());
  // A stand-in for dialora-regsvr that registers the way a server library does: one key that
  // names the library.
  WriteFile(build / "bin/dialora-regsvr",
            "#!/bin/sh\n"
            "reg=\"$(dirname \"$0\")/dialora-reg\"\n"
            "key='HKLM\\Software\\Classes\\CLSID\\{0}\\InprocServer32'\n"
            "if [ \"$1\" = /u ]; then exec \"$reg\" delete \"$key\" /f; fi\n"
            "exec \"$reg\" add \"$key\" /ve /d \"$2\" /f\n");
  fs::permissions(build / "bin/dialora-regsvr", fs::perms::owner_all);
  WriteFile(build / "lib/libDialoraHook.so", "the add-on\n");
  const std::vector<std::string> args = {"--build", build.string(), "--hive", machine_.string()};
  const std::string classKey = "Software\\Classes\\CLSID\\{0}\\InprocServer32";

  ASSERT_EQ(Install(prefix, args).code, 0);
  std::string text;
  ASSERT_EQ(ReadRegString(RegRoot::LocalMachine, classKey, "", text), 0);
  EXPECT_EQ(text, (prefix / "lib/libDialoraHook.so").string());
  EXPECT_TRUE(fs::exists(prefix / "bin/dialora-regsvr"));
  const std::string hive = Hive();
  ProgramResult again = Install(prefix, args);
  EXPECT_TRUE(Contains(again.out, "is up to date")) << again.out;
  EXPECT_EQ(Hive(), hive);

  ASSERT_EQ(Uninstall(prefix).code, 0);
  EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, classKey, "", text), -1);
  EXPECT_EQ(ReadInstallPath(text), -1);
  EXPECT_FALSE(fs::exists(prefix));
}

// Errors say what is wrong and write nothing.
TEST_F(InstallStepTest, ErrorsAreClearAndWriteNothing) {
  const fs::path build = FakeBuild(AllPrograms());
  WriteFile(dir_ / "a-file", "x");
  const fs::path empty = dir_ / "empty-build";
  fs::create_directories(empty);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"install", (dir_ / "p").string(), "--build", (dir_ / "none").string()}, "no build at"},
      {{"install", (dir_ / "p").string(), "--build", empty.string()}, "is incomplete"},
      {{"install", (dir_ / "a-file/p").string(), "--build", build.string()},
       "is not a folder"},
      {{"install", (dir_ / "p").string(), "--build", build.string(), "--hive",
        (dir_ / "a-file/machine.reg").string()},
       "is not a folder"},
      {{"install", (dir_ / "p").string(), "--frobnicate"}, "unknown argument"},
      {{"install"}, "needs a PREFIX"},
      {{"uninstall", (dir_ / "p").string()}, "nothing installed at"},
  };
  for (const auto& c : kCases) {
    ProgramResult r = RunProgram(DIALORA_INSTALL_SCRIPT, c.args, dir_);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "p")) << c.message;
    EXPECT_FALSE(fs::exists(machine_)) << c.message;
  }
}

}  // namespace
}  // namespace dialora
