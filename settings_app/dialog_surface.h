// The window-system operations the settings dialogs need, so that the dialog logic runs the same
// on a real window (QtDialog) and on a plain test surface. Control numbers are those of the
// dialog template; a number the dialog does not have makes an operation do nothing (and a query
// answer empty, unchecked or -1). Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace dialora {

// What happened to a control, as the dialog logic is told of it.
enum class ControlEvent {
  Clicked,    // a button or check box was pressed
  Changed,    // an edit box's text changed (also when set by the program)
  GainFocus,  // an edit box received the keyboard focus
  LoseFocus,  // an edit box lost the keyboard focus
};

class DialogSurface {
 public:
  virtual ~DialogSurface() = default;

  // Ends the modal dialog; the dialog's run returns `result`.
  virtual void endDialog(int result) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Centres the dialog over its owner, or on the screen when it has none.
  virtual void centre() = 0;
  // Sets the large and small window icons from the program icon.
  virtual void setIcons() = 0;

  // Reads at most `maxBytes` bytes of a control's text, cut at a character boundary.
  virtual std::string controlText(int id, std::size_t maxBytes) const = 0;
  virtual void setControlText(int id, const std::string& text) = 0;
  virtual void showControl(int id, bool shown) = 0;
  virtual bool isControlShown(int id) const = 0;
  virtual void enableControl(int id, bool enabled) = 0;
  virtual bool isControlEnabled(int id) const = 0;
  virtual void focusControl(int id) = 0;

  virtual bool isChecked(int id) const = 0;
  virtual void setChecked(int id, bool checked) = 0;

  // Appends an entry to a list; returns its index.
  virtual int listAdd(int id, const std::string& text) = 0;
  // Selects the first entry whose text begins with `prefix` (ASCII case ignored); returns its
  // index, or -1 with the selection unchanged when none does.
  virtual int listSelectPrefix(int id, const std::string& prefix) = 0;
  // The selected entry's index, or -1 when nothing is selected.
  virtual int listSelection(int id) const = 0;

  // Shows a modal message box owned by the dialog with a single OK button; returns when the user
  // has dismissed it.
  virtual void messageBox(const std::string& text, const std::string& caption) = 0;

  // The wait cursor while a long operation blocks the dialog, and the arrow again afterwards.
  virtual void beginWaitCursor() = 0;
  virtual void endWaitCursor() = 0;
};

// The dialog logic behind a surface: the surface reports the dialog's events to it.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  // The dialog and its controls exist but are not shown yet.
  virtual void onInitDialog() = 0;
  // A command: a control's event, or command 1 (OK) or 2 (Cancel: Esc, and the close box unless
  // onClose handles it) with ControlEvent::Clicked.
  virtual void onCommand(int id, ControlEvent event) = 0;
  // The close box (or the window manager's close). False: treated as command 2.
  virtual bool onClose() { return false; }
};

}  // namespace dialora
