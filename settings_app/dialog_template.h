// Dialog templates: the layout of a dialog as a resource script text (DIALOGEX statement), parsed
// into controls with their numbers, kinds, texts and rectangles in dialog units.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dialora {

inline constexpr int kNoControlId = -1;  // IDC_STATIC: a control nobody refers to

enum class ControlKind {
  DefaultPushButton,  // DEFPUSHBUTTON
  PushButton,         // PUSHBUTTON
  Label,              // LTEXT
  GroupBox,           // GROUPBOX
  Edit,               // EDITTEXT (ES_PASSWORD among its styles for a password box)
  CheckBox,           // CONTROL of class "Button" with BS_AUTOCHECKBOX
  DropDownList,       // COMBOBOX with CBS_DROPDOWNLIST
};

// A rectangle in dialog units.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const DialogRect&) const = default;
};

struct ControlTemplate {
  ControlKind kind = ControlKind::Label;
  int id = kNoControlId;
  std::string text;
  DialogRect rect;
  std::set<std::string> styles;  // style names as written, e.g. "ES_PASSWORD"

  bool hasStyle(std::string_view name) const { return styles.count(std::string(name)) > 0; }
};

struct DialogTemplate {
  int id = 0;
  DialogRect rect;  // the client area
  std::set<std::string> styles;
  std::string caption;
  int fontPointSize = 8;
  std::string fontName;
  std::vector<ControlTemplate> controls;  // template order, which is also the tab order

  // The first control with number `id`, or null.
  const ControlTemplate* control(int id) const;
};

// Parses one DIALOGEX statement. Returns 0 and fills `dialog`, or -1 with a description of the
// first fault in `error` (line number and what was expected); `dialog` is then unspecified.
int ParseDialogTemplate(std::string_view text, DialogTemplate& dialog, std::string& error);

// Converts dialog units to pixels for a dialog font whose average character width is
// `baseUnitX` and whose character height is `baseUnitY` (both in pixels), rounding to nearest.
DialogRect DialogUnitsToPixels(const DialogRect& rect, int baseUnitX, int baseUnitY);

}  // namespace dialora
