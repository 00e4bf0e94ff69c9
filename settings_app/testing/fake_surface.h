// A dialog surface without a window system, for the dialog logic's tests: controls built from
// the real dialog template, edit boxes that report their changes and focus as a window system
// would, and a record of every message box and the wait cursor.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings_app/dialog_surface.h"
#include "settings_app/dialog_template.h"
#include "settings_app/settings_resources.h"
#include "settings_app/text_cut.h"

namespace dialora::testing {

// Keeps each control's state in `controls`, keyed by id, and answers the DialogSurface calls from
// it. Changes a window system would report (typed text, focus moves, clicks) reach `handler` as
// onCommand events, so Init must come before any of them.
class FakeSurface : public DialogSurface {
 public:
  struct Control {
    ControlKind kind = ControlKind::Label;
    std::string text;
    bool shown = true;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> entries;
    int selection = -1;
  };
  struct Message {
    std::string text;
    std::string caption;
    int waitCursors;  // wait cursors up while it was shown
  };

  // Each template control with a real id gets one entry with its kind and initial text. Controls
  // with kNoControlId get none, so calls naming them find nothing.
  explicit FakeSurface(int templateId) {
    std::string text;
    std::string error;
    LoadCustomResource(settingsAppResources(), templateId, text);
    ParseDialogTemplate(text, template_, error);
    for (const auto& c : template_.controls) {
      if (c.id == kNoControlId) continue;
      Control& control = controls[c.id];
      control.kind = c.kind;
      control.text = c.text;
    }
  }

  // Starts the dialog as the window system would.
  void Init(DialogHandler& dialogHandler) {
    handler = &dialogHandler;
    handler->onInitDialog();
  }

  // What a user does.
  void Focus(int id) { focusControl(id); }
  // The focus moves first, so the handler sees GainFocus before the Changed event that
  // setControlText sends for an edit box.
  void Type(int id, const std::string& text) {
    Focus(id);
    setControlText(id, text);
  }
  void Click(int id) {
    Control& c = controls.at(id);
    // The check box flips before the handler runs, so the handler reads the new state as it would
    // after a real click.
    if (c.kind == ControlKind::CheckBox) c.checked = !c.checked;
    handler->onCommand(id, ControlEvent::Clicked);
  }
  // The selection is set without any event; the handler sees it only when it next calls
  // listSelection.
  void Select(int id, int index) { controls.at(id).selection = index; }
  // Sends a click without toggling anything; unlike Click, it needs no entry in `controls`.
  void Command(int id) { handler->onCommand(id, ControlEvent::Clicked); }

  // DialogSurface.
  void endDialog(int result) override { ended = result; }
  void setTitle(const std::string& t) override { title = t; }
  void centre() override { centred = true; }
  void setIcons() override { iconsSet = true; }
  std::string controlText(int id, std::size_t maxBytes) const override {
    auto it = controls.find(id);
    // Uses CutUtf8, so a byte limit never splits a character; an unknown id gives empty text.
    return it == controls.end() ? std::string() : CutUtf8(it->second.text, maxBytes);
  }
  void setControlText(int id, const std::string& text) override {
    auto it = controls.find(id);
    if (it == controls.end()) return;
    it->second.text = text;
    // Only edit boxes send Changed. The event also comes when the dialog logic sets the text
    // itself, so a handler sees its own changes too.
    if (it->second.kind == ControlKind::Edit) handler->onCommand(id, ControlEvent::Changed);
  }
  void showControl(int id, bool shown) override {
    if (controls.count(id)) controls[id].shown = shown;
  }
  bool isControlShown(int id) const override {
    return controls.count(id) && controls.at(id).shown;
  }
  void enableControl(int id, bool enabled) override {
    if (controls.count(id)) controls[id].enabled = enabled;
  }
  bool isControlEnabled(int id) const override {
    return controls.count(id) && controls.at(id).enabled;
  }
  void focusControl(int id) override {
    // Focusing the control that already has focus, or an unknown id, sends nothing. Otherwise,
    // with 1000 and 1001 both edit boxes, Focus(1001) sends LoseFocus for 1000 and then GainFocus
    // for 1001. Other control kinds get no focus events.
    if (focused == id || !controls.count(id)) return;
    int previous = focused;
    focused = id;
    if (controls.count(previous) && controls[previous].kind == ControlKind::Edit) {
      handler->onCommand(previous, ControlEvent::LoseFocus);
    }
    if (controls[id].kind == ControlKind::Edit) handler->onCommand(id, ControlEvent::GainFocus);
  }
  bool isChecked(int id) const override { return controls.count(id) && controls.at(id).checked; }
  void setChecked(int id, bool checked) override {
    if (controls.count(id)) controls[id].checked = checked;
  }
  int listAdd(int id, const std::string& text) override {
    if (!controls.count(id)) return -1;
    controls[id].entries.push_back(text);
    // Returns the new entry's index: 0 for the first, then 1, 2 and so on.
    return static_cast<int>(controls[id].entries.size()) - 1;
  }
  int listSelectPrefix(int id, const std::string& prefix) override {
    if (!controls.count(id)) return -1;
    auto& c = controls[id];
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      // The first entry that begins with `prefix` is selected, and an empty prefix matches entry
      // 0. When nothing matches, the old selection stays.
      if (c.entries[i].compare(0, prefix.size(), prefix) == 0) {
        c.selection = static_cast<int>(i);
        return c.selection;
      }
    }
    return -1;
  }
  int listSelection(int id) const override {
    return controls.count(id) ? controls.at(id).selection : -1;
  }
  void messageBox(const std::string& text, const std::string& caption) override {
    // The wait cursor count is stored with each message, so a test can check whether the box
    // appeared while the program was busy.
    messages.push_back({text, caption, waitCursors});
  }
  void beginWaitCursor() override { ++waitCursors; }
  void endWaitCursor() override { --waitCursors; }

  std::map<int, Control> controls;
  DialogHandler* handler = nullptr;
  int focused = 1000;  // the dialog starts with the focus on its first control
  // Empty until endDialog is called, then holds the result passed to it.
  std::optional<int> ended;
  std::string title;
  bool centred = false;
  bool iconsSet = false;
  std::vector<Message> messages;
  // Goes up with beginWaitCursor and down with endWaitCursor; it is 0 when the calls are balanced.
  int waitCursors = 0;

 private:
  DialogTemplate template_;
};

}  // namespace dialora::testing
