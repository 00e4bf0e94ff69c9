#include "platform/watch/folder_watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "testing/files.h"
#include "testing/temp_folder.h"

namespace dialora::watch {
namespace {

namespace fs = std::filesystem;

struct Watched {
  testing::TempFolder temp;
  fs::path folder = fs::path(temp.path()) / "watched";
  FolderWatch watch;

  Watched() {
    fs::create_directory(folder);
    EXPECT_TRUE(watch.ok());
    EXPECT_TRUE(watch.Watch(folder.string()));
  }
};

// Each change is made, then the stop raised: a change the watch counts is queued before the stop,
// so Wait reports both; one it does not count leaves the stop alone.
TEST(FolderWatch, ReportsFileChangesButNotSubfolders) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& folder, const fs::path& outside);
    bool changed;
  };
  const Case cases[] = {
      {"file written", [](const fs::path& f, const fs::path&) { testing::WriteFile(f / "a", "1"); },
       true},
      {"file moved in",
       [](const fs::path& f, const fs::path& o) {
         testing::WriteFile(o / "new", "x");
         fs::rename(o / "new", f / "settings.xml");
       },
       true},
      {"subfolder made", [](const fs::path& f, const fs::path&) { fs::create_directory(f / "sub"); },
       false},
      {"file in a subfolder",
       [](const fs::path& f, const fs::path&) {
         testing::WriteFile(f / "sub2" / "a", "1");  // the subfolder is made before the watch
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder temp;
    fs::path folder = fs::path(temp.path()) / "watched";
    fs::create_directories(folder / "sub2");
    FolderWatch watch;
    ASSERT_TRUE(watch.Watch(folder.string()));
    c.change(folder, temp.path());
    watch.RaiseStop();
    Woken woken = watch.Wait();
    EXPECT_TRUE(woken.stop);
    EXPECT_EQ(woken.changed, c.changed);
    EXPECT_FALSE(woken.failed);
  }
}

TEST(FolderWatch, MissingFolderOrFileIsNotWatched) {
  testing::TempFolder temp;
  FolderWatch watch;
  EXPECT_FALSE(watch.Watch(temp.path() + "/missing"));
  testing::WriteFile(fs::path(temp.path()) / "plain", "x");
  EXPECT_FALSE(watch.Watch(temp.path() + "/plain"));
  EXPECT_FALSE(watch.Watch(""));
  // Without a watch the stop still ends a wait.
  watch.RaiseStop();
  EXPECT_TRUE(watch.Wait().stop);
}

TEST(FolderWatch, StopFromAnotherThreadEndsABlockedWait) {
  Watched w;
  std::thread stopper([&] { w.watch.RaiseStop(); });
  Woken woken = w.watch.Wait();
  stopper.join();
  EXPECT_TRUE(woken.stop);
  EXPECT_FALSE(woken.changed);
}

TEST(FolderWatch, RemovedFolderEndsTheWatch) {
  Watched w;
  fs::remove_all(w.folder);
  Woken woken = w.watch.Wait();
  EXPECT_TRUE(woken.failed);
}

}  // namespace
}  // namespace dialora::watch
