/*
 * Checks the version text the About dialog builds from CurrentVersion and CurrentBuildNumber,
 * which buttons end the dialog, and how formatVersion splits a number into decimal digits.
 */
#include "settings_app/about_dialog.h"

#include <gtest/gtest.h>

#include <optional>

#include "settings_app/main_dialog.h"
#include "settings_app/testing/fake_surface.h"
#include "settings_app/testing/settings_test_env.h"

namespace dialora {
namespace {

using testing::FakeSurface;
using testing::SettingsTestEnv;

TEST(AboutDialog, VersionTextFromTheRegistry) {
  const struct {
    std::optional<std::uint32_t> version;
    std::optional<std::string> build;
    const char* text;
  } kCases[] = {
      {std::nullopt, "(build 7)", "1.0.0"},
      {203, "(build 7)", "2.0.3 (build 7)"},
      {1000, "b1", "10.0.0 b1"},
      {123, std::nullopt, "1.2.3 "},
      {4294967295u, "", "42949672.9.5 "},
  };
  // Each case gets a fresh SettingsTestEnv. Without CurrentVersion the build is ignored, and
  // without a build the text keeps its trailing blank. 4294967295 shows that patch and minor take
  // one digit each and major takes the rest.
  for (const auto& c : kCases) {
    SettingsTestEnv env;
    if (c.version) env.SetMachineDword("CurrentVersion", *c.version);
    if (c.build) env.SetMachineString("CurrentBuildNumber", *c.build);
    FakeSurface surface(kAboutDialogTemplate);
    CAboutDialog dialog(surface);
    surface.Init(dialog);
    EXPECT_EQ(dialog.versionText(), c.text);
    EXPECT_TRUE(surface.centred && surface.iconsSet);
  }
}

TEST(AboutDialog, OkAndCloseEndItEscDoesNot) {
  SettingsTestEnv env;
  FakeSurface surface(kAboutDialogTemplate);
  CAboutDialog dialog(surface);
  surface.Init(dialog);
  surface.Command(kIdCancel);  // Esc
  EXPECT_FALSE(surface.ended);
  surface.Command(kIdOk);
  EXPECT_EQ(surface.ended, 0);
  // Cleared so that the check after onClose sees the end it makes, not the one OK made.
  surface.ended.reset();
  EXPECT_TRUE(dialog.onClose());
  EXPECT_EQ(surface.ended, 0);
}

TEST(FormatVersion, SplitsTheVersionNumber) {
  const struct {
    std::uint32_t value;
    VersionParts parts;
  } kCases[] = {{123, {1, 2, 3}}, {1234, {12, 3, 4}}, {5, {0, 0, 5}}, {0, {0, 0, 0}}};
  // The last digit is the patch, the one before it the minor, and the rest the major: 1234 gives
  // 12.3.4.
  for (const auto& c : kCases) {
    VersionParts p = formatVersion(c.value);
    EXPECT_EQ(p.major, c.parts.major) << c.value;
    EXPECT_EQ(p.minor, c.parts.minor) << c.value;
    EXPECT_EQ(p.patch, c.parts.patch) << c.value;
  }
}

}  // namespace
}  // namespace dialora
