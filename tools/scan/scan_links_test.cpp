// Runs the built dialora-scan program's links mode as a real process, with an installation, a
// settings file and the page in a fresh folder.
#include "config/registry/registry_store.h"
#include "config/settings/settings_data.h"
#include "tools/scan/scan_program_test.h"

#include <string>
#include <vector>

namespace dialora {
namespace {

namespace fs = std::filesystem;

// Each test gets a fake installation under dir_/inst. The source images are copied into inst/imgs,
// and the machine hive points InstallPath, the style file name and all three call-link image names
// at it. A settings file is also written, and its values show up in every call link.
class ScanLinks : public ScanProgramTest {
 protected:
  void SetUp() override {
    ScanProgramTest::SetUp();
    const fs::path imgs = dir_ / "inst" / "imgs";
    fs::create_directories(imgs);
    for (const fs::directory_entry& e : fs::directory_iterator(DIALORA_SOURCE_IMAGES)) {
      fs::copy_file(e.path(), imgs / e.path().filename());
    }
    ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath",
                             (dir_ / "inst").string()), 0);
    ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "DialoraCSSFile",
                             "DialoraCSS.css"), 0);
    for (const char* name : {"voip_extension_start", "voip_extension_middle", "voip_extension_end"}) {
      ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kImagesKey, name, "call_start.svg"), 0);
    }
    SettingsData settings;
    settings.SetHost("http://127.0.0.1:8080");
    settings.SetAuthData("d1g3st");
    settings.SetUsername("john");
    // The caller "$1" and the 30 seconds come back verbatim as callerid=$1 and timeout=30 in the
    // expected link below.
    settings.SetCaller("$1");
    settings.SetSeconds(30);
    settingsFile_ = (dir_ / "settings.xml").string();
    ASSERT_EQ(settings.Save(settingsFile_), 0);
    page_ = writeFile("page.html", "<body><p>Call 555-1234 today</p></body>").string();
  }

  std::string settingsFile_;
  std::string page_;
};

TEST_F(ScanLinks, PrintsThePageWithCallLinksScriptPopupAndStyle) {
  ScanRun r = scan({"--links", "--settings", settingsFile_, page_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The phone attribute carries only the digits of 555-1234, and the separators between query
  // fields are written as &amp; inside the attribute.
  for (const char* piece :
       {"<script id=\"PhoneParserScript\" type=\"text/javascript\">", "function PP_OnMouseDown()",
        "<div id=\"PhoneParserDiv\"", "<div id=\"PhoneParser_PopupDiv\"", "<style>/* Call links",
        "<span class=\"dialora__container\" id=\"PhoneParser_0\" targeturl=\"http://127.0.0.1:8080"
        "/callapi/callapi.php?shapass=&amp;user=john&amp;interactive=yes&amp;style=plugin"
        "&amp;request=newcall&amp;callerid=$1&amp;timeout=30&amp;phone=5551234\""}) {
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
  }
  // Without --show-password-digest the shapass field stays empty, as the expected link above
  // shows, and the digest appears nowhere in the printed page.
  EXPECT_EQ(r.out.find("d1g3st"), std::string::npos) << "the digest went into the page";

  // Only when asked by name does the printed page hold the digest; the help says what it shows.
  ScanRun shown = scan({"--links", "--show-password-digest", "--settings", settingsFile_, page_});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("?shapass=d1g3st&amp;user=john"), std::string::npos);
  ScanRun help = scan({"--help"});
  EXPECT_NE(help.out.find("--show-password-digest is given, which writes the digest"),
            std::string::npos) << help.out;
  // Giving the flag twice is a usage error with exit code 1.
  EXPECT_EQ(scan({"--links", "--show-password-digest", "--show-password-digest", page_}).exitCode,
            1);

  // The user's own settings file is the default.
  fs::create_directories(dir_ / "config" / "DialoraHook");
  // XDG_CONFIG_HOME points at dir_/config, so config/DialoraHook/settings.xml is the file read
  // when --settings is left out; the output must match the explicit run byte for byte.
  fs::copy_file(settingsFile_, dir_ / "config" / "DialoraHook" / "settings.xml");
  ScanRun own = scan({"--links", page_});
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(own.out, r.out);
}

TEST_F(ScanLinks, MissingPiecesEndWithAClearCode) {
  // A settings file that does not exist ends with exit code 2 and a message, while a missing page
  // argument is a usage error with 1.
  ScanRun noSettings = scan({"--links", "--settings", (dir_ / "none.xml").string(), page_});
  EXPECT_EQ(noSettings.exitCode, 2);
  EXPECT_NE(noSettings.err.find("cannot read the settings file"), std::string::npos);
  EXPECT_EQ(scan({"--links", "--settings", settingsFile_}).exitCode, 1);

  // Without the copied style file the program ends with 5 but still prints the scanned page; the
  // number is left in the plain marker span, not in a call link.
  fs::remove(dir_ / "inst" / "imgs" / "DialoraCSS.css");
  ScanRun noStyle = scan({"--links", "--settings", settingsFile_, page_});
  EXPECT_EQ(noStyle.exitCode, 5);
  EXPECT_NE(noStyle.out.find("id=\"PhoneParser_0\">5<!-- -->55"), std::string::npos);

  // When one image name is missing from the machine hive the program ends with 4 and writes
  // nothing at all to stdout.
  ASSERT_EQ(DeleteRegValue(RegRoot::LocalMachine, kImagesKey, "voip_extension_end"), 0);
  ScanRun noImage = scan({"--links", "--settings", settingsFile_, page_});
  EXPECT_EQ(noImage.exitCode, 4);
  EXPECT_EQ(noImage.out, "");
}

}  // namespace
}  // namespace dialora
