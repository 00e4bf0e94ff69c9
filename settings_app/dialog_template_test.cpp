/*
 * Checks the template parser and the unit conversion. The two embedded templates, 102 and 209,
 * must parse to their exact layouts. Small inline texts exercise quoting, comments, line ends and
 * each kind of rejection, and fixed rectangles check the rounding to pixels. Embedded loads a
 * template from the program's resources and parses it, so both layout tests depend on those
 * resources.
 */
#include "settings_app/dialog_template.h"

#include <gtest/gtest.h>

#include "settings_app/settings_resources.h"

namespace dialora {
namespace {

// Uses EXPECT rather than ASSERT, so a missing resource or a parse error is reported and a partly
// filled or empty template is still returned; the caller's size ASSERT then stops the test.
DialogTemplate Embedded(int id) {
  std::string text;
  EXPECT_EQ(LoadCustomResource(settingsAppResources(), id, text), 0);
  DialogTemplate dialog;
  std::string error;
  EXPECT_EQ(ParseDialogTemplate(text, dialog, error), 0) << error;
  return dialog;
}

struct ControlCase {
  int id;
  ControlKind kind;
  const char* text;
  DialogRect rect;
};

// Template 102 in template (= tab) order: numbers, kinds, texts, positions and sizes.
const ControlCase kMainDialog[] = {
    {1000, ControlKind::DefaultPushButton, "&Apply", {57, 225, 50, 16}},
    {1001, ControlKind::PushButton, "Cancel", {128, 225, 50, 16}},
    {1004, ControlKind::Label, "Hostname", {17, 82, 50, 8}},
    {-1, ControlKind::GroupBox, "My Dialora server account", {7, 67, 218, 79}},
    {201, ControlKind::Edit, "", {109, 79, 110, 14}},
    {1003, ControlKind::Label, "Call API Username", {17, 99, 84, 8}},
    {1002, ControlKind::Label, "Call API Password", {17, 115, 82, 8}},
    {202, ControlKind::Edit, "", {109, 95, 110, 14}},
    {203, ControlKind::Edit, "", {109, 111, 110, 14}},
    {204, ControlKind::PushButton, "&Test settings", {169, 128, 50, 14}},
    {-1, ControlKind::GroupBox, "My calling preferences", {7, 149, 218, 67}},
    {1005, ControlKind::Label, "Set CallerID to", {17, 163, 59, 8}},
    {1006, ControlKind::Label, "Call my phone for", {17, 179, 60, 8}},
    {-1, ControlKind::Label, "Call me to extension", {17, 199, 64, 8}},
    {205, ControlKind::Edit, "", {109, 160, 110, 14}},
    {206, ControlKind::Edit, "", {109, 177, 45, 14}},
    {207, ControlKind::Edit, "", {109, 196, 110, 14}},
    {208, ControlKind::Edit, "", {109, 111, 110, 14}},
    {1007, ControlKind::CheckBox, "", {122, 17, 9, 10}},
    {-1, ControlKind::Label, "seconds", {162, 180, 41, 8}},
    {-1, ControlKind::GroupBox, "Browser module", {7, 4, 218, 60}},
    {-1, ControlKind::Label, "Browser module is enabled", {17, 17, 88, 8}},
    {1010, ControlKind::Label, "Automaticaly check for updates", {17, 49, 100, 8}},
    {1011, ControlKind::Label, "every", {135, 49, 18, 8}},
    {1008, ControlKind::DropDownList, "", {158, 47, 30, 75}},
    {1012, ControlKind::Label, "days", {192, 49, 16, 8}},
    {1009, ControlKind::CheckBox, "", {122, 49, 9, 10}},
    {1013, ControlKind::Label, "Default", {122, 34, 96, 11}},
    {-1, ControlKind::Label, "In use regular expresion", {17, 32, 76, 8}},
};

// The loop compares every control by position, so an inserted, removed or reordered control in
// template 102 fails here. IDC_STATIC controls appear as -1.
TEST(DialogTemplate, MainDialogMatchesItsLayout) {
  DialogTemplate dialog = Embedded(102);
  EXPECT_EQ(dialog.id, 102);
  EXPECT_EQ(dialog.rect, (DialogRect{0, 0, 236, 251}));
  EXPECT_EQ(dialog.caption, "Kovra Dialora Browser Module");
  EXPECT_EQ(dialog.fontName, "MS Sans Serif");
  EXPECT_EQ(dialog.fontPointSize, 8);
  EXPECT_TRUE(dialog.styles.count("DS_MODALFRAME") && dialog.styles.count("WS_CAPTION") &&
              dialog.styles.count("WS_SYSMENU"));
  // ASSERT stops the test on a count mismatch, so the loop below never indexes past either array.
  ASSERT_EQ(dialog.controls.size(), std::size(kMainDialog));
  for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
    const ControlTemplate& c = dialog.controls[i];
    const ControlCase& want = kMainDialog[i];
    // Labels each failure with the control's position and expected number.
    SCOPED_TRACE("control #" + std::to_string(i) + " (" + std::to_string(want.id) + ")");
    EXPECT_EQ(c.id, want.id);
    EXPECT_EQ(c.kind, want.kind);
    EXPECT_EQ(c.text, want.text);
    EXPECT_EQ(c.rect, want.rect);
  }
  // Only the entry box hides what is typed; the placeholder lies exactly over it.
  EXPECT_TRUE(dialog.control(208)->hasStyle("ES_PASSWORD"));
  EXPECT_FALSE(dialog.control(203)->hasStyle("ES_PASSWORD"));
  EXPECT_EQ(dialog.control(203)->rect, dialog.control(208)->rect);
  // WS_VSCROLL comes from the COMBOBOX's trailing flag list, which shows that those lists are
  // kept.
  EXPECT_TRUE(dialog.control(1008)->hasStyle("WS_VSCROLL"));
}

// The About template holds just its OK button, numbered 1, and names a different font from
// template 102.
TEST(DialogTemplate, AboutDialogMatchesItsLayout) {
  DialogTemplate dialog = Embedded(209);
  EXPECT_EQ(dialog.rect, (DialogRect{0, 0, 222, 201}));
  EXPECT_EQ(dialog.caption, "About Dialora Browser Extension");
  EXPECT_EQ(dialog.fontName, "MS Shell Dlg");
  ASSERT_EQ(dialog.controls.size(), 1u);
  EXPECT_EQ(dialog.controls[0].id, 1);
  EXPECT_EQ(dialog.controls[0].kind, ControlKind::DefaultPushButton);
  EXPECT_EQ(dialog.controls[0].text, "OK");
  EXPECT_EQ(dialog.controls[0].rect, (DialogRect{85, 183, 50, 14}));
}

// One text covers a leading comment, a CRLF line end and doubled quotes inside a caption. It also
// covers extra FONT numbers, including hex 0x1, that are read and dropped; a trailing comment
// after a control; and IDC_STATIC read as -1.
TEST(DialogTemplate, ReadsQuotesCommentsAndLineEnds) {
  const char* text =
      "// comment\n7 DIALOGEX 0, 0, 10, 20\r\nCAPTION \"Say \"\"hi\"\"\"\nFONT 9, \"X\", 400, 0, 0x1\n"
      "BEGIN\n  LTEXT \"a\",IDC_STATIC,1,2,3,4 // trailing\nEND\n";
  DialogTemplate dialog;
  std::string error;
  ASSERT_EQ(ParseDialogTemplate(text, dialog, error), 0) << error;
  EXPECT_EQ(dialog.caption, "Say \"hi\"");
  EXPECT_EQ(dialog.fontPointSize, 9);
  ASSERT_EQ(dialog.controls.size(), 1u);
  EXPECT_EQ(dialog.controls[0].id, kNoControlId);
}

TEST(DialogTemplate, RejectsBrokenTextsWithTheLine) {
  const struct {
    const char* text;
    const char* where;
  } kCases[] = {
      {"", "line 1"},
      {"7 DIALOG 0,0,1,1\nBEGIN\nEND\n", "DIALOGEX"},
      {"7 DIALOGEX 0,0,1,1\nBEGIN\nLTEXT \"a\",1,2,3\nEND\n", "line 4: expected ','"},
      {"7 DIALOGEX 0,0,1,1\nBEGIN\nLTEXT \"a,1,2,3,4,5\nEND\n", "unterminated"},
      {"7 DIALOGEX 0,0,1,1\nBEGIN\nSLIDER 1,2,3,4,5\nEND\n", "SLIDER"},
      {"7 DIALOGEX 0,0,1,1\nBEGIN\nCOMBOBOX 1,2,3,4,5,CBS_SIMPLE\nEND\n", "CBS_DROPDOWNLIST"},
      {"7 DIALOGEX 0,0,1,1\nBEGIN\nEND\nEND\n", "after END"},
      {"7 DIALOGEX 0,0,1,1\nBEGIN\n", "END"},
  };
  for (const auto& c : kCases) {
    DialogTemplate dialog;
    std::string error;
    EXPECT_EQ(ParseDialogTemplate(c.text, dialog, error), -1) << c.text;
    EXPECT_NE(error.find(c.where), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(DialogTemplate, DialogUnitsBecomePixelsWithTheFontMetrics) {
  // With base units 6 x 13 (an 8-point dialog font at 96 dots per inch) the About dialog's
  // 222 units are the picture's 333 pixels.
  EXPECT_EQ(DialogUnitsToPixels({0, 0, 222, 201}, 6, 13), (DialogRect{0, 0, 333, 327}));
  // 109 * 6 / 4 = 163.5 rounds up to 164, 111 * 13 / 8 = 180.375 rounds down to 180, and 14 * 13 /
  // 8 = 22.75 rounds up to 23.
  EXPECT_EQ(DialogUnitsToPixels({109, 111, 110, 14}, 6, 13), (DialogRect{164, 180, 165, 23}));
  // With 5 x 12, 7 * 5 / 4 = 8.75 gives 9 and 1 * 5 / 4 = 1.25 gives 1, while 1 * 12 / 8 = 1.5
  // rounds up to 2.
  EXPECT_EQ(DialogUnitsToPixels({7, 4, 1, 1}, 5, 12), (DialogRect{9, 6, 1, 2}));
}

}  // namespace
}  // namespace dialora
