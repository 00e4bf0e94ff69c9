// The Qt Widgets surface of the settings dialogs: a modal QDialog laid out from a dialog template
// (dialog units converted with the dialog font's metrics, controls in template order, which is
// also the tab order), reporting its events to a DialogHandler.
//
// Threads: the Qt GUI thread only.
#pragma once

#include <QDialog>
#include <QPixmap>

#include <map>
#include <string>

#include "config/resources/custom_resource.h"
#include "settings_app/dialog_surface.h"
#include "settings_app/dialog_template.h"

class QCloseEvent;
class QPaintEvent;

namespace dialora {

class CAboutDialog;

// Maps the template fonts ("MS Sans Serif", "MS Shell Dlg", "Arial") to installed metric-
// compatible families (Liberation Sans). Call once after the QApplication exists.
void InstallDialogFontSubstitutes();

class QtDialog : public QDialog, public DialogSurface {
 public:
  // Builds the window and its controls from `dialogTemplate`. `resources` holds the program icon.
  QtDialog(const DialogTemplate& dialogTemplate, const ResourceModule& resources,
           QWidget* owner = nullptr);
  ~QtDialog() override;

  // REQUIRES: called before run(); `handler` outlives the dialog's run.
  void setHandler(DialogHandler* handler) { handler_ = handler; }
  // Initialises the dialog through the handler, shows it modally and returns the result passed
  // to endDialog.
  int run();

  // The control with number `id`, or null.
  QWidget* control(int id) const;
  // The dialog font's average character width and height in pixels (the dialog base units).
  int baseUnitX() const { return baseUnitX_; }
  int baseUnitY() const { return baseUnitY_; }

  // DialogSurface.
  void endDialog(int result) override;
  void setTitle(const std::string& title) override;
  void centre() override;
  void setIcons() override;
  std::string controlText(int id, std::size_t maxBytes) const override;
  void setControlText(int id, const std::string& text) override;
  void showControl(int id, bool shown) override;
  bool isControlShown(int id) const override;
  void enableControl(int id, bool enabled) override;
  bool isControlEnabled(int id) const override;
  void focusControl(int id) override;
  bool isChecked(int id) const override;
  void setChecked(int id, bool checked) override;
  int listAdd(int id, const std::string& text) override;
  int listSelectPrefix(int id, const std::string& prefix) override;
  int listSelection(int id) const override;
  void messageBox(const std::string& text, const std::string& caption) override;
  void beginWaitCursor() override;
  void endWaitCursor() override;

 protected:
  void reject() override;  // Esc: command 2
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControl(const ControlTemplate& control, QWidget*& previousInTabOrder);
  void report(int id, ControlEvent event);

  const ResourceModule& resources_;
  DialogHandler* handler_ = nullptr;
  std::map<int, QWidget*> controls_;          // controls with a number, by number
  std::map<const QObject*, int> editIds_;     // edit boxes whose focus changes are reported
  int baseUnitX_ = 0;
  int baseUnitY_ = 0;
  int waitCursors_ = 0;                       // wait cursors raised and not yet lowered
};

// The About dialog's window: the About picture (bitmap 210) with the version text drawn over it.
class QtAboutDialog : public QtDialog {
 public:
  QtAboutDialog(const DialogTemplate& dialogTemplate, const ResourceModule& resources,
                QWidget* owner = nullptr);

  // The logic whose version text is drawn. REQUIRES: `about` outlives the window's painting.
  void setAbout(const CAboutDialog* about) { about_ = about; }

  // How many times the picture was built for drawing; repeated paints reuse it.
  int pictureBuilds() const { return pictureBuilds_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const ResourceModule& pictureModule_;
  const CAboutDialog* about_ = nullptr;
  QPixmap picture_;  // the cached picture, built at the first paint
  int pictureBuilds_ = 0;
};

}  // namespace dialora
