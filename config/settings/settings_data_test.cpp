/*
 * Tests the settings text and the settings record against real files in a fresh temporary folder
 * per test. The text tests compare WriteSettingsText with exact bytes. They also feed
 * ReadSettingsText accepted and damaged variants, made by replacing parts of kSampleText. The file
 * tests drive SettingsData through Save, Load and Reload, including forked, threaded and
 * lock-holding cases, and check the folder for leftover temporaries through OtherEntries.
 * AppDataFolderTest saves HOME and XDG_CONFIG_HOME before each test and restores them afterwards,
 * so environment changes stay inside one test.
 */
#include "config/settings/settings_data.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/files.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;

// The file for host "h&<\"x", user "ann", digest "d1", caller "555", 45 seconds, extension "12",
// disabled, checks off: every line as the format gives it.
const char kSampleText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
    "<!DOCTYPE boost_serialization>\r\n"
    "<boost_serialization signature=\"serialization::archive\" version=\"4\">\r\n"
    "<settings class_id=\"0\" tracking_level=\"1\" version=\"2\" object_id=\"_0\">\r\n"
    "\t<Host>h&amp;&lt;&quot;x</Host>\r\n"
    "\t<Username>ann</Username>\r\n"
    "\t<AuthData>d1</AuthData>\r\n"
    "\t<Caller>555</Caller>\r\n"
    "\t<Seconds>45</Seconds>\r\n"
    "\t<ExtensionNumber>12</ExtensionNumber>\r\n"
    "\t<Enabled>0</Enabled>\r\n"
    "\t<CheckForUpdates>0</CheckForUpdates>\r\n"
    "</settings>\r\n"
    "</boost_serialization>";

// Field values matching kSampleText, so the writer's output for this record must equal that text
// byte for byte.
SettingsFields SampleFields() {
  SettingsFields f;
  f.host = "h&<\"x";
  f.username = "ann";
  f.authData = "d1";
  f.caller = "555";
  f.seconds = 45;
  f.extensionNumber = "12";
  f.enabled = false;
  f.checkForUpdates = 0;
  return f;
}

// Reads the record back only through its public getters, each of which takes the record lock.
SettingsFields FieldsOf(SettingsData& d) {
  SettingsFields f;
  f.host = d.GetHost();
  f.username = d.GetUsername();
  f.authData = d.GetAuthData();
  f.caller = d.GetCaller();
  f.seconds = d.GetSeconds();
  f.extensionNumber = d.GetExtensionNumber();
  f.enabled = d.GetEnabled();
  f.checkForUpdates = d.GetCheckForUpdates();
  return f;
}

// Fills a record through its setters, which take no lock; every call here comes from the one
// thread using that record.
void SetFields(SettingsData& d, const SettingsFields& f) {
  d.SetHost(f.host);
  d.SetUsername(f.username);
  d.SetAuthData(f.authData);
  d.SetCaller(f.caller);
  d.SetSeconds(f.seconds);
  d.SetExtensionNumber(f.extensionNumber);
  d.SetEnabled(f.enabled);
  d.SetCheckForUpdates(f.checkForUpdates);
}

using testing::ReadFile;
using testing::WriteFile;

// `text` with the first `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Unlike Replace, this replaces every occurrence. The search resumes after the inserted text, so a
// `to` containing `from` is not replaced again: ReplaceAll("ab", "a", "aa") gives "aab".
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Gives each test a new folder from mkdtemp and removes it, with everything inside, afterwards;
// file_ is the settings path within it.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dialora-settings-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so pattern holds the created folder's name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "settings.xml";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The folder's entries besides the settings file (temporary files must not stay behind).
  std::vector<std::string> OtherEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // Full paths are compared, so only the entry named file_ is skipped; when that entry is a
      // link, the folder it points into is still listed.
      if (e.path() != file_) names.push_back(e.path().filename());
    }
    return names;
  }

  fs::path dir_;
  fs::path file_;
};

TEST(SettingsText, WriterGivesTheExactBytes) {
  EXPECT_EQ(WriteSettingsText(SampleFields()), kSampleText);
  // Defaults: empty texts as a start tag right before the end tag, 30, enabled, 3 days.
  std::string defaults = WriteSettingsText(SettingsFields{});
  EXPECT_NE(defaults.find("\r\n\t<Host></Host>\r\n\t<Username></Username>\r\n"), std::string::npos);
  EXPECT_NE(defaults.find("\t<Seconds>30</Seconds>\r\n"), std::string::npos);
  EXPECT_NE(defaults.find("\t<Enabled>1</Enabled>\r\n\t<CheckForUpdates>3</CheckForUpdates>\r\n"
                          "</settings>\r\n</boost_serialization>"),
            std::string::npos);
  // No line end follows the root end tag.
  EXPECT_TRUE(defaults.ends_with("</boost_serialization>"));
}

TEST(SettingsText, ReadingRulesAcceptTheseTexts) {
  // The version 1 text is the sample with the record version lowered and its CheckForUpdates line
  // removed; version 0 also drops the Enabled line.
  const std::string v1 = Replace(Replace(kSampleText, "version=\"2\"", "version=\"1\""),
                                 "\t<CheckForUpdates>0</CheckForUpdates>\r\n", "");
  const std::string v0 = Replace(Replace(v1, "version=\"1\"", "version=\"0\""),
                                 "\t<Enabled>0</Enabled>\r\n", "");
  SettingsFields sample = SampleFields();
  SettingsFields v1Fields = sample;
  // A text without CheckForUpdates is expected to yield the default 3, and one without Enabled the
  // default true.
  v1Fields.checkForUpdates = 3;
  SettingsFields v0Fields = v1Fields;
  v0Fields.enabled = true;
  SettingsFields entities;
  entities.host = "<>&\"'";
  entities.caller = "a>b";
  SettingsFields padded = sample;
  padded.caller = " 555 ";
  std::string lfOnly;
  // The sample with every carriage return removed, leaving LF line ends only.
  for (char c : std::string(kSampleText)) {
    if (c != '\r') lfOnly += c;
  }
  // In the white-space case, each CR LF tab run becomes two blanks, two LFs, two tabs and a blank.
  // The CR LF before each end tag becomes one blank, so both closing tags share the last field's
  // line, and a CR LF is appended after the root.
  struct Case {
    const char* name;
    std::string text;
    SettingsFields expected;
  } cases[] = {
      {"current version", kSampleText, sample},
      {"version 1 keeps CheckForUpdates 3", v1, v1Fields},
      {"version 0 keeps Enabled and CheckForUpdates", v0, v0Fields},
      {"LF line ends", lfOnly, sample},
      {"white space between tags, one long line and a trailing line end",
       Replace(ReplaceAll(ReplaceAll(kSampleText, "\r\n\t", "  \n\n\t\t "), "\r\n</", " </"),
               "</boost_serialization>", "</boost_serialization>\r\n"),
       sample},
      {"white space around numbers", Replace(kSampleText, "<Seconds>45<", "<Seconds>\t45 \n<"),
       sample},
      {"blanks inside a text are kept", Replace(kSampleText, "<Caller>555<", "<Caller> 555 <"),
       padded},
      {"entities and a raw greater-than sign",
       Replace(Replace(WriteSettingsText(SettingsFields{}), "<Host></Host>",
                       "<Host>&lt;&gt;&amp;&quot;&apos;</Host>"),
               "<Caller></Caller>", "<Caller>a>b</Caller>"),
       entities},
      {"attributes in another order",
       Replace(kSampleText, R"(class_id="0" tracking_level="1" version="2" object_id="_0")",
               R"(object_id="_0" version="2" tracking_level="1" class_id="0")"),
       sample},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFields read;
    // A passing case therefore also shows that the reader overwrote this field with the text's
    // host.
    read.host = "previous";
    ASSERT_TRUE(ReadSettingsText(c.text, read));
    EXPECT_EQ(read, c.expected);
  }
}

TEST(SettingsText, DamagedTextsAreRejectedAndChangeNothing) {
  const std::string good = kSampleText;
  // Several cases show that the element list must match the record version exactly: a version 2
  // text lacking CheckForUpdates and a version 1 text still holding it are both rejected, as is
  // version 3.
  const std::pair<const char*, std::string> cases[] = {
      {"misspelt Caller end tag", Replace(good, "</Caller>", "</Callr>")},
      {"fields out of order",
       Replace(good, "<Host>h&amp;&lt;&quot;x</Host>\r\n\t<Username>ann</Username>",
               "<Username>ann</Username>\r\n\t<Host>h&amp;&lt;&quot;x</Host>")},
      {"version 2 without CheckForUpdates",
       Replace(good, "\t<CheckForUpdates>0</CheckForUpdates>\r\n", "")},
      {"version 1 with an extra field", Replace(good, "version=\"2\"", "version=\"1\"")},
      {"unknown record version", Replace(good, "version=\"2\"", "version=\"3\"")},
      {"other archive version", Replace(good, "version=\"4\"", "version=\"5\"")},
      {"wrong class id", Replace(good, "class_id=\"0\"", "class_id=\"1\"")},
      {"missing object id", Replace(good, " object_id=\"_0\"", "")},
      {"repeated attribute", Replace(good, " object_id=\"_0\"", " version=\"2\" object_id=\"_0\"")},
      {"wrong root element", Replace(good, "<!DOCTYPE boost_serialization>", "<!DOCTYPE other>")},
      {"unknown entity", Replace(good, "<Caller>555", "<Caller>&nbsp;555")},
      {"bare ampersand", Replace(good, "<Caller>555", "<Caller>5&5")},
      {"negative number", Replace(good, "<Seconds>45", "<Seconds>-45")},
      {"number with a sign", Replace(good, "<Seconds>45", "<Seconds>+45")},
      {"number over 32 bits", Replace(good, "<Seconds>45", "<Seconds>4294967296")},
      {"empty number", Replace(good, "<Seconds>45", "<Seconds>")},
      {"boolean as a word", Replace(good, "<Enabled>0", "<Enabled>false")},
      {"boolean 2", Replace(good, "<Enabled>0", "<Enabled>2")},
      {"element inside a text", Replace(good, "<Caller>555", "<Caller><b>555</b>")},
      {"text after the root", good + "<x/>"},
      {"empty file", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // Each text starts from a record whose host is "kept"; a rejected text must leave it so, which
    // fails if the reader wrote fields before meeting the damage.
    SettingsFields fields = SampleFields();
    fields.host = "kept";
    EXPECT_FALSE(ReadSettingsText(text, fields));
    EXPECT_EQ(fields.host, "kept");
  }
  // Every truncation of the file, however short, is damaged.
  for (std::size_t length = 0; length < good.size(); ++length) {
    SettingsFields fields;
    ASSERT_FALSE(ReadSettingsText(good.substr(0, length), fields)) << "length " << length;
  }
}

TEST_F(SettingsFileTest, SaveLoadSaveGivesIdenticalBytes) {
  // Bytes above 127, blanks at both ends, markup characters and the largest 32-bit value must all
  // survive a save and a load unchanged.
  SettingsFields highBytes;
  highBytes.host = "https://pbx.example/\xe9\xfc?a=1&b='2'";
  highBytes.username = " lead and trail ";
  highBytes.authData = std::string(64, 'f');
  highBytes.caller = "<>";
  highBytes.seconds = 4294967295u;
  highBytes.checkForUpdates = 0;
  // For each record: the saved file equals the writer's text, and a fresh record loads back the
  // same fields and remembers the path. Saving again then reproduces the first bytes exactly.
  for (const SettingsFields& fields : {SettingsFields{}, SampleFields(), highBytes}) {
    SettingsData saved;
    SetFields(saved, fields);
    ASSERT_EQ(saved.Save(file_), 0);
    std::string first = ReadFile(file_);
    EXPECT_EQ(first, WriteSettingsText(fields));

    SettingsData loaded;
    ASSERT_EQ(loaded.Load(file_), 0);
    EXPECT_EQ(FieldsOf(loaded), fields);
    EXPECT_EQ(loaded.GetFilePath(), file_.string());
    ASSERT_EQ(loaded.Save(file_), 0);
    EXPECT_EQ(ReadFile(file_), first);
  }
  // Checked once after the loop, on the file the last Save produced: owner read and write only,
  // mode 0600.
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(OtherEntries().empty());
}

TEST_F(SettingsFileTest, DamagedFileKeepsTheRecordAndGivesZero) {
  SettingsData record;
  WriteFile(file_, kSampleText);
  ASSERT_EQ(record.Load(file_), 0);
  fs::path damaged = dir_ / "damaged.xml";
  // The damaged copy also changes the username, so reading any part of it would show up as bob in
  // the record.
  WriteFile(damaged, Replace(Replace(kSampleText, "</Caller>", "</Callr>"), "ann", "bob"));
  EXPECT_EQ(record.Load(damaged), 0);
  EXPECT_EQ(FieldsOf(record), SampleFields());
  // The rejected Load returns 0 yet keeps the path of the earlier successful Load.
  EXPECT_EQ(record.GetFilePath(), file_.string());
}

TEST_F(SettingsFileTest, MissingFileOrFolder) {
  SettingsData record;
  EXPECT_EQ(record.Load(dir_ / "none.xml"), -1);
  EXPECT_EQ(record.Load(dir_), -1);  // a folder is not a settings file
  EXPECT_EQ(FieldsOf(record), SettingsFields{});
  EXPECT_EQ(record.GetFilePath(), "");
  // A Save into a folder that does not exist fails with -1 and must neither create that folder nor
  // leave a temporary in dir_.
  EXPECT_EQ(record.Save(dir_ / "missing" / "settings.xml"), -1);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(OtherEntries().empty());
}

TEST_F(SettingsFileTest, ReloadReadsTheLastLoadedFileAgain) {
  SettingsData record;
  EXPECT_EQ(record.Reload(), 0);  // nothing loaded yet: no file, nothing changes
  EXPECT_EQ(FieldsOf(record), SettingsFields{});
  WriteFile(file_, kSampleText);
  ASSERT_EQ(record.Load(file_), 0);
  // The file changes after the Load; Reload, given no path, must read the new text from the
  // remembered one.
  WriteFile(file_, Replace(kSampleText, "ann", "bob"));
  EXPECT_EQ(record.Reload(), 0);
  EXPECT_EQ(record.GetUsername(), "bob");
}

// A write that fails half-way (here: the file size limit, as a full disk would) leaves the old
// file whole and reports failure. Run in a child process so the limit stays there.
TEST_F(SettingsFileTest, FailedWriteKeepsTheOldFile) {
  WriteFile(file_, kSampleText);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going past RLIMIT_FSIZE normally kills the process with SIGXFSZ; with the signal ignored,
    // the write fails with EFBIG instead, so Save can return its result.
    std::signal(SIGXFSZ, SIG_IGN);
    // The new text's header lines alone exceed 100 bytes, so the file cannot be written whole.
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    SettingsData record;
    record.SetHost("new host");
    // _exit leaves the child without running the test framework's exit handlers; exit status 0
    // means Save returned -1.
    _exit(record.Save(file_) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "Save did not report -1";
  // Back in the parent: the old text is intact and no temporary remains in the folder.
  EXPECT_EQ(ReadFile(file_), kSampleText);
  EXPECT_TRUE(OtherEntries().empty());
}

// Readers on other threads see either the old or the new value, never a half-replaced one.
TEST_F(SettingsFileTest, GettersRaceWithReload) {
  // Differs from the sample in the host alone.
  const std::string bob = Replace(kSampleText, "<Host>h&amp;&lt;&quot;x<", "<Host>bob-host<");
  SettingsData record;
  WriteFile(file_, kSampleText);
  ASSERT_EQ(record.Load(file_), 0);
  std::atomic<bool> done = false;
  std::thread reloader([&] {
    for (int i = 0; i < 200; ++i) {
      // Each text is written to a side file and renamed over file_, so every Reload reads a
      // complete file; even i writes bob, odd i the sample.
      WriteFile(dir_ / "next.xml", i % 2 ? kSampleText : bob);
      fs::rename(dir_ / "next.xml", file_);
      record.Reload();
    }
    done = true;
  });
  // The main thread reads the host without pause until the reloader finishes; a value caught
  // mid-replacement would match neither expected host.
  while (!done) {
    std::string host = record.GetHost();
    ASSERT_TRUE(host == "h&<\"x" || host == "bob-host") << host;
  }
  reloader.join();
}

// While one call holds the record (here: a Save waiting for the folder lock that another writer
// holds), Load and Save elsewhere give up with -2 and touch no file.
TEST_F(SettingsFileTest, BusyRecordGivesMinusTwo) {
  WriteFile(file_, kSampleText);
  // Takes an exclusive flock on the settings folder before the Save starts, as another writer
  // would, so the Save below cannot finish until this descriptor is closed.
  int otherWriter = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(otherWriter, 0);
  ASSERT_EQ(flock(otherWriter, LOCK_EX), 0);
  SettingsData record;
  record.SetUsername("from the slow save");
  // 99 is no return value of Save, so seeing 0 afterwards proves the thread completed its call.
  std::atomic<int> slowResult = 99;
  std::thread slow([&] { slowResult = record.Save(file_); });
  // The slow Save holds the record once a Load here can no longer get it (a Load of a missing
  // file that gets in first changes nothing).
  while (record.Load(dir_ / "absent.xml") != -2) {
  }
  // Each of these waits the full 1000 ms for the record lock before giving -2.
  EXPECT_EQ(record.Load(file_), -2);
  EXPECT_EQ(record.Save(file_), -2);
  // Nothing was written while the slow Save waited.
  EXPECT_EQ(ReadFile(file_), kSampleText);
  close(otherWriter);  // the other writer is done
  slow.join();
  EXPECT_EQ(slowResult, 0);
  // The slow Save finished after the flock was released, so a fresh record reads its username from
  // the file.
  SettingsData probe;
  ASSERT_EQ(probe.Load(file_), 0);
  EXPECT_EQ(probe.GetUsername(), "from the slow save");
}

// A settings file that is a symbolic link (as dotfile managers make them) stays a link, and the
// file it names gets the new text; temporaries a killed save left behind are cleared.
TEST_F(SettingsFileTest, SaveKeepsALinkAndClearsLeftovers) {
  fs::create_directories(dir_ / "dotfiles");
  WriteFile(dir_ / "dotfiles" / "settings.xml", kSampleText);
  fs::create_symlink(dir_ / "dotfiles" / "settings.xml", file_);
  // The leftover follows the temporary's naming, dot, file name, dot, six characters, and lies in
  // the link target's folder, where the save must remove it.
  WriteFile(dir_ / "dotfiles" / ".settings.xml.k1LLed", "digest of a killed save");
  SettingsData record;
  ASSERT_EQ(record.Load(file_), 0);
  record.SetHost("changed");
  ASSERT_EQ(record.Save(file_), 0);
  // Afterwards file_ is still a link and the target holds the new host. dir_ holds only the link
  // and dotfiles, and dotfiles holds only the target.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(ReadFile(dir_ / "dotfiles" / "settings.xml"),
            Replace(kSampleText, "h&amp;&lt;&quot;x", "changed"));
  EXPECT_EQ(OtherEntries(), std::vector<std::string>{"dotfiles"});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "dotfiles"), fs::directory_iterator()), 1);
}

// What stands at the path need not be a settings file: nothing blocks, nothing is read without
// bound, the record stays as it was.
TEST_F(SettingsFileTest, LoadTakesOnlyASmallPlainFile) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // no writer: reading would wait for ever
  // A link to /dev/zero, a device whose reads never end: Load must refuse it as no plain file,
  // with -1.
  fs::create_symlink("/dev/zero", dir_ / "zero");
  // 2 << 20 adds 2 MiB of blanks, above the 1 MiB read limit; Load then gives 0 but keeps the
  // record as it was.
  WriteFile(dir_ / "huge", kSampleText + std::string(2 << 20, ' '));
  const std::pair<const char*, int> cases[] = {{"fifo", -1}, {"zero", -1}, {"huge", 0}};
  for (const auto& [name, result] : cases) {
    SettingsData record;
    EXPECT_EQ(record.Load(dir_ / name), result) << name;
    EXPECT_EQ(FieldsOf(record), SettingsFields{}) << name;
    EXPECT_EQ(record.GetFilePath(), "") << name;
  }
}

// Points XDG_CONFIG_HOME and HOME into a temporary folder for one test.
class AppDataFolderTest : public SettingsFileTest {
 protected:
  void SetUp() override {
    SettingsFileTest::SetUp();
    Keep("XDG_CONFIG_HOME");
    Keep("HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
    SettingsFileTest::TearDown();
  }
  // Records a variable's value, or that it was unset, so TearDown can restore either state
  // exactly.
  void Keep(const std::string& name) {
    const char* v = getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // Each name with its previous value; nullopt marks a variable that was not set, which differs
  // from one set to empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AppDataFolderTest, UsesXdgConfigHomeAndCreatesIt) {
  fs::path config = dir_ / "a" / "config";
  // The trailing slash must be stripped from the folder returned.
  setenv("XDG_CONFIG_HOME", (config.string() + "/").c_str(), 1);
  std::string folder;
  ASSERT_EQ(GetAppDataFolder(folder), 0);
  EXPECT_EQ(folder, config.string());
  EXPECT_TRUE(fs::is_directory(config));
  // Only the permission bits are compared: 0700.
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_all);
  std::string path;
  ASSERT_EQ(GetSettingsFilePath(path), 0);
  EXPECT_EQ(path, (config / "DialoraHook" / "settings.xml").string());
  // The settings path names the DialoraHook folder without creating it.
  EXPECT_FALSE(fs::exists(config / "DialoraHook"));
}

TEST_F(AppDataFolderTest, FallsBackToHomeDotConfig) {
  // An empty value and a relative one are both ignored in favour of HOME.
  for (const char* configHome : {"", "relative/config"}) {
    SCOPED_TRACE(configHome);
    setenv("XDG_CONFIG_HOME", configHome, 1);
    setenv("HOME", dir_.c_str(), 1);
    std::string folder;
    ASSERT_EQ(GetAppDataFolder(folder), 0);
    EXPECT_EQ(folder, (dir_ / ".config").string());
    EXPECT_TRUE(fs::is_directory(dir_ / ".config"));
  }
}

TEST_F(AppDataFolderTest, FailsWhenTheFolderCannotBeMade) {
  WriteFile(dir_ / "file", "x");
  // A path below a regular file can never be created, so both functions must fail.
  setenv("XDG_CONFIG_HOME", (dir_ / "file" / "config").c_str(), 1);
  std::string folder = "before";
  EXPECT_EQ(GetAppDataFolder(folder), -1);
  // Both outputs are cleared on failure rather than keeping their previous value.
  EXPECT_EQ(folder, "");
  std::string path = "before";
  EXPECT_EQ(GetSettingsFilePath(path), -1);
  EXPECT_EQ(path, "");
}

}  // namespace
}  // namespace dialora
