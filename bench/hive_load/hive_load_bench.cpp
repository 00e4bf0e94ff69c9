// Loads a hive whose one key holds N values (default 80,000) and prints the time it takes, then
// the time to write its text back. Usage: dialora-hive-load-bench [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/hive.h"

int main(int argc, char** argv) {
  using namespace dialora::registry;
  using Clock = std::chrono::steady_clock;
  const long count = argc > 1 ? std::atol(argv[1]) : 80000;
  std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Many]\n";
  for (long i = 0; i < count; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";

  Hive hive(RootKey::CurrentUser);
  std::string error;
  auto start = Clock::now();
  if (!hive.Load(text, error)) {
    std::fprintf(stderr, "load failed: %s\n", error.c_str());
    return 1;
  }
  auto loaded = Clock::now();
  std::string back = hive.Text();
  auto written = Clock::now();
  auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::printf("%ld values: load %lld ms, text %lld ms (%zu bytes)\n", count,
              static_cast<long long>(ms(loaded - start)), static_cast<long long>(ms(written - loaded)),
              back.size());
  return 0;
}
