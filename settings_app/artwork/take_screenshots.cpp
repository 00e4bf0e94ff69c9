// Takes the README's screenshots of the settings dialogs, each in a throw-away profile and
// registry, on the offscreen platform:
//   build/bin/settings_screenshots settings_app/screenshots
// The window system draws no frame offscreen; a plain caption strip with the window title is
// drawn above each dialog so that the title shows too.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "settings_app/about_dialog.h"
#include "settings_app/main_dialog.h"
#include "settings_app/qt_dialog.h"
#include "settings_app/settings_resources.h"
#include "settings_app/testing/settings_test_env.h"

namespace dialora {
namespace {

DialogTemplate Template(int id) {
  std::string text;
  std::string error;
  // Reads dialog template resource `id` as text and parses it into the form QtDialog is built
  // from.
  LoadCustomResource(settingsAppResources(), id, text);
  DialogTemplate dialogTemplate;
  ParseDialogTemplate(text, dialogTemplate, error);
  return dialogTemplate;
}

// The window's contents under a caption strip, with `overlay` (a message box) centred on it.
QImage Framed(QWidget& window, QWidget* overlay = nullptr) {
  QImage content = window.grab().toImage();
  const int caption = 24;
  // The image is two pixels wider and caption+1 taller than the dialog. The grey fill leaves a
  // one-pixel border on every side, and the dialog sits at (1, caption), so a 400 x 300 dialog
  // gives a 402 x 325 image.
  QImage image(content.width() + 2, content.height() + caption + 1, QImage::Format_RGB32);
  image.fill(QColor(96, 104, 116));
  QPainter painter(&image);
  painter.fillRect(QRect(1, 1, content.width(), caption - 1), QColor(44, 62, 92));
  QFont font("Liberation Sans");
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The title keeps clear of the last 40 pixels, where the "x" is drawn as a close box.
  painter.drawText(QRect(8, 1, content.width() - 40, caption - 1), Qt::AlignVCenter | Qt::AlignLeft,
                   window.windowTitle());
  painter.drawText(QRect(content.width() - 24, 1, 20, caption - 1), Qt::AlignCenter, "x");
  painter.drawImage(1, caption, content);
  if (overlay != nullptr) {
    QImage box = overlay->grab().toImage();
    // The box is centred on the whole framed image, caption included, inside a one-pixel dark
    // border.
    QPoint at((image.width() - box.width()) / 2, (image.height() - box.height()) / 2);
    painter.fillRect(QRect(at - QPoint(1, 1), box.size() + QSize(2, 2)), QColor(60, 60, 60));
    painter.drawImage(at, box);
  }
  return image;
}

bool Save(const QImage& image, const std::string& folder, const char* name) {
  std::string path = folder + "/" + name;
  bool ok = image.save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
  return ok;
}

// The main dialog on the profile the environment holds; `act` runs with it shown.
QImage MainDialog(const std::function<QImage(QtDialog&)>& act) {
  QtDialog window(Template(kMainDialogTemplate), settingsAppResources());
  CMainDlg dialog(window);
  // The handler is attached before onInitDialog runs and detached before returning, because
  // `dialog`, declared after `window`, is destroyed first.
  window.setHandler(&dialog);
  dialog.onInitDialog();
  window.show();
  QImage image = act(window);
  window.setHandler(nullptr);
  return image;
}

}  // namespace
}  // namespace dialora

int main(int argc, char** argv) {
  using namespace dialora;
  // Set before QApplication is made, since Qt picks its platform plugin at that point.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  InstallDialogFontSubstitutes();
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_screenshots FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  // Every shot is attempted whatever happened to the others, and &= makes any failed save give
  // exit code 1.
  bool ok = true;
  {
    // Each block has its own SettingsTestEnv, so nothing one shot stores reaches the next.
    testing::SettingsTestEnv env;
    ok &= Save(MainDialog([](QtDialog& w) { return Framed(w); }), folder, "main_fresh_profile.png");
  }
  {
    testing::SettingsTestEnv env;
    env.SetMachineDword("CurrentVersion", 123);
    env.SetMachineString("CurrentBuildNumber", "b45");
    env.SetUserString("CustomRegExp", "([0-9]");
    env.WriteSettings("https://pbx.example.com:8443", "u100", "0d5a8f", 7);
    ok &= Save(MainDialog([](QtDialog& w) { return Framed(w); }), folder, "main_stored_digest.png");
  }
  {
    testing::SettingsTestEnv env;
    QImage shot = MainDialog([](QtDialog& w) {
      qobject_cast<QLineEdit*>(w.control(kIdHost))->setText("pbx.example.com");
      QImage image;
      // Posted before the click. If Apply opens a modal message box, the timer fires in that box's
      // event loop, grabs it over the dialog and accepts it, so the click returns. Without a box,
      // `image` stays null and saving it fails.
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
          image = Framed(w, box);
          box->accept();
        }
      });
      qobject_cast<QPushButton*>(w.control(kIdApply))->click();
      return image;
    });
    ok &= Save(shot, folder, "main_validation_message.png");
  }
  {
    testing::SettingsTestEnv env;
    env.SetMachineDword("CurrentVersion", 203);
    env.SetMachineString("CurrentBuildNumber", "(build 7)");
    QtAboutDialog window(Template(kAboutDialogTemplate), settingsAppResources());
    CAboutDialog about(window);
    // The About window gets the dialog both as its About logic and as its handler. onInitDialog
    // sets the version text ("2.0.3 (build 7)" from these values) before the window is shown and
    // grabbed.
    window.setAbout(&about);
    window.setHandler(&about);
    about.onInitDialog();
    window.show();
    ok &= Save(Framed(window), folder, "about.png");
    // Detached before `about`, declared after `window`, is destroyed.
    window.setHandler(nullptr);
  }
  return ok ? 0 : 1;
}
