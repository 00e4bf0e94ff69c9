// libDialoraHook.so loaded into real processes: its host check and its class objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testing/files.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the load probe copied to `programPath` (below the folder) and returns what it printed.
std::string RunProbeAs(const dialora::testing::TempFolder& folder, const std::string& programPath) {
  // The probe is copied under the host name being tested, because the library judges its host by
  // the running program's path.
  fs::path program = fs::path(folder.path()) / programPath;
  fs::create_directories(program.parent_path());
  fs::copy_file(DIALORA_HOOK_LOAD_PROBE, program, fs::copy_options::overwrite_existing);
  fs::path output = fs::path(folder.path()) / "probe.out";
  // Each path is quoted for the shell, and stdout and stderr are captured together, so the
  // returned text is the probe's whole transcript.
  std::string command = "'" + program.string() + "' '" + DIALORA_HOOK_LIBRARY + "' > '" +
                        output.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return dialora::testing::ReadFile(output);
}

// Neither path contains "explorer.exe", so a class object and an instance are made. The lock count
// reaches 0 (S_OK) only after the instance is released.
TEST(HookLibrary, LoadsIntoABrowserAndIsUnloadableOnceItsObjectsAreGone) {
  dialora::testing::TempFolder folder;
  for (const char* host : {"iexplore.exe", "Program Files/Internet Explorer/IEXPLORE.EXE"})
    EXPECT_EQ(RunProbeAs(folder, host),
              "DllGetClassObject 00000000\n"
              "CreateInstance 00000000\n"
              "DllCanUnloadNow with an object 00000001\n"
              "DllCanUnloadNow 00000000\n")
        << host;
}

// Each path contains "explorer.exe" in some letter case, even as a folder name. DllGetClassObject
// therefore fails and nothing is made, so unloading is still allowed.
TEST(HookLibrary, RefusesAHostWhosePathContainsExplorerExe) {
  dialora::testing::TempFolder folder;
  for (const char* host : {"EXPLORER.EXE", "explorer.exe/host", "Windows/Explorer.exe"})
    EXPECT_EQ(RunProbeAs(folder, host),
              "DllGetClassObject 8007045A\n"
              "DllCanUnloadNow 00000000\n")
        << host;
}

}  // namespace
