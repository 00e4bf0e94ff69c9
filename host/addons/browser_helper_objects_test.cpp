// Add-ons found and loaded from their registration, with the built add-on library registered
// by the registration tool into temporary hives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "config/registry/registry_store.h"
#include "host/addons/browser_helper_objects.h"
#include "host/addons/tab_site.h"
#include "platform/loop/post_reply.h"
#include "platform/tab/test_tab.h"
#include "testing/addon_install.h"
#include "testing/hive_test.h"

namespace dialora {
namespace {

// The same key the loader reads, so entries made here are the ones BrowserHelperObjects::Load
// finds.
constexpr char kBhoKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
// Registration lists this class under the key by itself: the test that wants only the button class
// deletes its entry, and the add-on test loads one class without adding any entry.
constexpr char kPhoneParser[] = "{043136F5-55D8-4969-A0B5-88378CD522F1}";
// A class of the library that takes a site like an add-on does: the toolbar button's.
constexpr char kButtonClass[] = "{383D1CD3-210D-4F96-BD06-9E2A2EE0BF9F}";

class BrowserHelperObjectsTest : public testing::HiveTest {
 protected:
  // Runs the registration tool silently on the add-on library, with both paths quoted for the
  // shell; a nonzero exit stops the test.
  void Register() {
    std::string command = std::string("'") + DIALORA_REGSVR_PROGRAM + "' /s '" +
                          DIALORA_HOOK_LIBRARY + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // An empty subkey named after the class is all Load needs, since it reads only the subkey names.
  void EntryFor(const std::string& clsid) {
    ASSERT_TRUE(CreateRegKey(RegRoot::LocalMachine, std::string(kBhoKey) + "\\" + clsid));
  }
};

// With no key at all, Load gives an empty set and records no problem.
TEST_F(BrowserHelperObjectsTest, NothingRegisteredLoadsNothing) {
  std::vector<std::string> problems;
  std::unique_ptr<BrowserHelperObjects> addons = BrowserHelperObjects::Load(problems);
  EXPECT_EQ(addons->size(), 0u);
  EXPECT_TRUE(problems.empty());
}

TEST_F(BrowserHelperObjectsTest, OneObjectPerTabWithItsSiteAndTheLibraryUnloadsAfterwards) {
  Register();
  // With the registered entry gone and the button class listed, exactly one class loads.
  ASSERT_EQ(DeleteRegKey(RegRoot::LocalMachine, std::string(kBhoKey) + "\\" + kPhoneParser), 0);
  EntryFor(kButtonClass);
  std::vector<std::string> problems;
  std::unique_ptr<BrowserHelperObjects> addons = BrowserHelperObjects::Load(problems);
  ASSERT_EQ(addons->size(), 1u);
  EXPECT_TRUE(problems.empty());

  auto tab = std::make_shared<TestTab>();
  TabSite* site = TabSite::Create(tab, [] { return true; });
  {
    // Two calls give two distinct objects of the one loaded class, both given the same site.
    auto first = addons->CreateForTab(site->Unknown(), problems);
    auto second = addons->CreateForTab(site->Unknown(), problems);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].get(), second[0].get());
    com::ComPtr<IWebBrowser2> browser;
    // Asking the object for its site as the browser interface gives back the site, whose Tab is
    // the test's tab.
    ASSERT_EQ(first[0]->GetSite(IWebBrowser2::iid, browser.Out()), com::S_OK);
    EXPECT_EQ(browser->Tab(), tab);
    // Live objects make the server refuse to unload.
    EXPECT_FALSE(addons->UnloadAll()) << "objects alive: the library stays";
    // Clearing the sites lets the objects drop their site references; the objects themselves go at
    // the end of this scope, after which the library can unload.
    for (auto& o : first) o->SetSite(nullptr);
    for (auto& o : second) o->SetSite(nullptr);
  }
  EXPECT_TRUE(addons->UnloadAll());
  // Gives back the one reference Create handed to the test.
  site->Release();
}

// The add-on itself, loaded from its registration, works the tab its site stands for: it scans
// the page, makes the call links and reports the scan through the site. At quit it lets go of
// everything, so that its library may unload.
TEST_F(BrowserHelperObjectsTest, TheAddOnScansItsTabAndReportsThroughTheSite) {
  testing::AddonInstall install;  // its hives are the ones registered into
  // Writes the settings that let the add-on's object scan.
  ASSERT_TRUE(install.writeSettings("http://127.0.0.1:9", "john"));
  Register();
  std::vector<std::string> problems;
  std::unique_ptr<BrowserHelperObjects> addons = BrowserHelperObjects::Load(problems);
  ASSERT_EQ(addons->size(), 1u);

  // Reports and the quit event arrive on the tab's loop; the mutex and condition variable hand
  // them to the test thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ScanReport> reports;
  bool released = false;
  auto tab = std::make_shared<TestTab>();
  TabSite* site = TabSite::Create(tab, [] { return true; }, [&](const ScanReport& report) {
    std::lock_guard lock(mutex);
    reports.push_back(report);
    changed.notify_all();
  });
  std::vector<com::ComPtr<com::IObjectWithSite>> objects;
  // The objects are made and the sink is set on the tab's loop, the thread that owns the site.
  invokeOn(tab->loop(), [&] {
    objects = addons->CreateForTab(site->Unknown(), problems);
    tab->setSink([&](const BrowserEvent& e) {
      // Only quit matters: the objects let go of the site and are dropped, then released wakes the
      // waiting test.
      if (e.kind != BrowserEventKind::quit) return;
      for (auto& object : objects) object->SetSite(nullptr);
      objects.clear();
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    });
  });
  ASSERT_EQ(objects.size(), 1u);
  // The checks below expect this page to give a count of 1 and two call links.
  tab->load("<p>Call 555-1234 or 416-555-0142</p>", "http://example.test/");
  {
    std::unique_lock lock(mutex);
    // Waits up to a minute; the predicate also covers a report that came in before the wait began.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return !reports.empty(); }));
    EXPECT_EQ(reports[0].url, "http://example.test/");
    EXPECT_EQ(reports[0].count, 1);
    EXPECT_EQ(reports[0].links, 2u);
    EXPECT_EQ(reports[0].roundTrips, 0u) << "an in-process page";
  }
  // The made links are found in the page's HTML by their PhoneParser_ identifiers.
  EXPECT_NE(tab->html().find("PhoneParser_1"), std::string::npos) << tab->html();
  EXPECT_FALSE(addons->UnloadAll()) << "a live object keeps its library";

  // Quitting sends the quit event, whose sink releases the objects on the tab's loop.
  tab->quit();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; }));
  }
  // With the objects, the tab and the test's site reference gone, the last UnloadAll can succeed.
  tab.reset();
  site->Release();
  EXPECT_TRUE(addons->UnloadAll());
}

TEST_F(BrowserHelperObjectsTest, BrokenRegistrationsAreLeftOutWithAClearMessage) {
  Register();
  // Three broken classes: one with no registration, one whose library file is absent, and one
  // naming a library that is not a server library; a fourth entry is not a class identifier at
  // all.
  const char* unregistered = "{11111111-2222-3333-4444-555555555555}";
  const char* missing = "{22222222-2222-3333-4444-555555555555}";
  const char* foreign = "{33333333-2222-3333-4444-555555555555}";
  for (const char* c : {unregistered, missing, foreign, "not-a-class"}) EntryFor(c);
  // The InprocServer32 default value names the class's library; here it is gone.so in the test
  // directory, expected to fail with "cannot be loaded".
  ASSERT_EQ(WriteRegString(RegRoot::ClassesRoot, std::string("CLSID\\") + missing + "\\InprocServer32",
                           "", (dir_ / "gone.so").string()),
            0);
  ASSERT_EQ(WriteRegString(RegRoot::ClassesRoot, std::string("CLSID\\") + foreign + "\\InprocServer32",
                           "", DIALORA_CRYPTO_LIBRARY),
            0);
  std::vector<std::string> problems;
  std::unique_ptr<BrowserHelperObjects> addons = BrowserHelperObjects::Load(problems);
  // The registered add-on still loads beside the four broken entries, and each broken entry adds
  // exactly one problem line.
  EXPECT_EQ(addons->size(), 1u) << "our own add-on still loads";
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_EQ(problems.size(), 4u) << all;
  for (const char* expected : {"is not registered", "cannot be loaded", "is not a server library",
                               "not-a-class is not a class identifier"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
}

}  // namespace
}  // namespace dialora
