// The dialogs in real Qt windows (QT_QPA_PLATFORM=offscreen): layout from the templates, the
// password boxes under real focus changes, Apply writing the settings file, the connection test
// against a local server, the exit codes of the program run, and the About picture.
#include "settings_app/qt_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "testing/http_server.h"
#include "settings_app/about_dialog.h"
#include "settings_app/main_dialog.h"
#include "settings_app/settings_program.h"
#include "settings_app/settings_resources.h"
#include "settings_app/testing/settings_test_env.h"

namespace dialora {
namespace {

using testing::SettingsTestEnv;
using testing::TestHttpServer;

// Loads resource `id` as text and parses it. A parse failure is recorded as a non-fatal test
// failure with the parser's message, and the template is still returned, so the calling test goes
// on with whatever was filled in.
DialogTemplate Template(int id) {
  std::string text;
  std::string error;
  LoadCustomResource(settingsAppResources(), id, text);
  DialogTemplate dialogTemplate;
  EXPECT_EQ(ParseDialogTemplate(text, dialogTemplate, error), 0) << error;
  return dialogTemplate;
}

// One message box as the test saw it, captured before it was answered.
struct SeenBox {
  std::string text;
  std::string caption;
  bool waitCursorAfter;  // the wait cursor was still up under the box
};

// Runs `action`; every message box it opens is recorded and answered with OK.
std::vector<SeenBox> AnsweringMessageBoxes(const std::function<void()>& action) {
  std::vector<SeenBox> seen;
  // A box opened by `action` runs its own event loop, and that loop still delivers this timer's
  // timeouts. That is how the box can be read and answered from here while `action` is still
  // waiting on it.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Ticks with no modal widget, with a modal widget that is not a QMessageBox, or with a box not
    // yet shown, do nothing.
    if (box == nullptr || !box->isVisible()) return;
    // The cursor check tells whether a wait cursor raised by the action was still in place while
    // the box was up.
    seen.push_back({box->text().toStdString(), box->windowTitle().toStdString(),
                    QApplication::overrideCursor() != nullptr});
    box->button(QMessageBox::Ok)->click();
  });
  timer.start(5);
  // The timer is a local, so it stops when this function returns; boxes opened after that are not
  // answered.
  action();
  return seen;
}

// A main dialog shown (not run modally), ready for a test to use like a person would.
class QtMainDialogTest : public ::testing::Test {
 protected:
  void Open() {
    // The logic was built over the old window, so it is released before that window is replaced.
    dialog_.reset();
    window_ = std::make_unique<QtDialog>(Template(kMainDialogTemplate), settingsAppResources());
    dialog_ = std::make_unique<CMainDlg>(*window_);
    // The dialog is shown without run(), so the handler is set and onInitDialog is called here by
    // hand, in that order.
    window_->setHandler(dialog_.get());
    dialog_->onInitDialog();
    window_->show();
    // Making the window active and waiting for it gives real focus changes, which the password
    // boxes depend on.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void TearDown() override {
    // The handler is cleared first so nothing the window does while being destroyed reaches the
    // logic. The window then goes before the logic it reports to.
    if (window_) window_->setHandler(nullptr);
    window_.reset();
    dialog_.reset();
  }
  template <typename T = QWidget>
  T* control(int id) {
    // qobject_cast yields null when the control is of another class, so a wrong `T` shows up as a
    // null pointer.
    return qobject_cast<T*>(window_->control(id));
  }
  void TypeInto(int id, const QString& text) {
    auto* edit = control<QLineEdit>(id);
    edit->setFocus(Qt::TabFocusReason);
    // Selecting everything first makes the typed text replace what the box held instead of adding
    // to it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  SettingsTestEnv env_;
  std::unique_ptr<QtDialog> window_;
  std::unique_ptr<CMainDlg> dialog_;
};

TEST_F(QtMainDialogTest, LayoutFollowsTheTemplate) {
  Open();
  DialogTemplate dialogTemplate = Template(kMainDialogTemplate);
  int bx = window_->baseUnitX();
  int by = window_->baseUnitY();
  // Lower bounds on the base units stop a font without metrics from making every expected size
  // zero, which would let the checks pass.
  ASSERT_GE(bx, 5);
  ASSERT_GE(by, 10);
  // Expected pixels come from the same conversion and the window's own base units, so only the
  // placement is tested, not the arithmetic.
  DialogRect client = DialogUnitsToPixels(dialogTemplate.rect, bx, by);
  EXPECT_EQ(window_->size(), QSize(client.width, client.height));

  std::vector<QWidget*> tabOrder;
  for (const auto& c : dialogTemplate.controls) {
    // Controls without a number are not kept by number and cannot be looked up.
    if (c.id == kNoControlId) continue;
    QWidget* w = window_->control(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    DialogRect r = DialogUnitsToPixels(c.rect, bx, by);
    EXPECT_EQ(w->pos(), QPoint(r.x, r.y)) << c.id;
    EXPECT_EQ(w->width(), r.width) << c.id;
    if (c.kind != ControlKind::DropDownList) {
      EXPECT_EQ(w->height(), r.height) << c.id;
    }
    // Only focusable controls join the tab-order check below, collected in template order.
    if (w->focusPolicy() != Qt::NoFocus) tabOrder.push_back(w);
    // Nothing clipped: a label's text fits its rectangle on one line.
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << c.id;
      EXPECT_LE(label->fontMetrics().height(), label->height()) << c.id;
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      // Ampersands are taken out because they mark the shortcut letter and are not drawn. The 8
      // pixels leave room for the button's frame.
      QString shown = button->text().remove('&');
      EXPECT_LT(button->fontMetrics().horizontalAdvance(shown) + 8, button->width()) << c.id;
    }
  }
  // The password entry box lies exactly over the placeholder.
  EXPECT_EQ(window_->control(kIdPasswordEntry)->geometry(),
            window_->control(kIdPasswordPlaceholder)->geometry());
  // Labels sit beside their boxes, left of them and on the same line.
  const std::pair<int, int> kBeside[] = {{1004, 201}, {1003, 202}, {1002, 203},
                                         {1005, 205}, {1006, 206}};
  // Each pair is a label number and then a box number. The label must end left of the box, and its
  // top must fall inside the box's vertical span.
  for (auto [labelId, boxId] : kBeside) {
    QRect label = window_->control(labelId)->geometry();
    QRect box = window_->control(boxId)->geometry();
    EXPECT_LT(label.right(), box.left()) << labelId;
    EXPECT_TRUE(label.top() >= box.top() && label.top() < box.bottom()) << labelId;
  }
  // The three group frames hold their controls.
  auto groups = window_->findChildren<QGroupBox*>();
  ASSERT_EQ(groups.size(), 3);
  // The tab order is the template order.
  for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) {
    // The focus chain also holds widgets nested inside controls and unfocusable ones. The walk
    // therefore skips ahead to the next focusable direct child of the window.
    QWidget* next = tabOrder[i]->nextInFocusChain();
    while (next != nullptr &&
           (next->parentWidget() != window_.get() || next->focusPolicy() == Qt::NoFocus)) {
      next = next->nextInFocusChain();
    }
    EXPECT_EQ(next, tabOrder[i + 1]) << tabOrder[i]->objectName().toStdString();
  }
}

TEST_F(QtMainDialogTest, PlaceholderOpensAndReturnsUnderRealFocus) {
  // The dialog opens on saved settings that include a password, so it starts with the placeholder
  // shown and the entry box hidden.
  env_.WriteSettings("http://pbx", "u100", "d1g3st");
  Open();
  auto* placeholder = control<QLineEdit>(kIdPasswordPlaceholder);
  auto* entry = control<QLineEdit>(kIdPasswordEntry);
  EXPECT_EQ(placeholder->text(), "[To change password, click here]");
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_FALSE(entry->isVisible());
  EXPECT_EQ(entry->echoMode(), QLineEdit::Password);

  QTest::mouseClick(placeholder, Qt::LeftButton);
  EXPECT_FALSE(placeholder->isVisible());
  EXPECT_TRUE(entry->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), entry);
  EXPECT_EQ(entry->text(), "");

  // Leaving the entry box while it is still empty brings the placeholder back.
  control(kIdCallerId)->setFocus(Qt::MouseFocusReason);  // leave without typing
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_FALSE(entry->isVisible());

  QTest::mouseClick(placeholder, Qt::LeftButton);
  QTest::keyClicks(entry, "x");
  // Once something has been typed, leaving the box keeps the entry box showing.
  QTest::keyClick(entry, Qt::Key_Tab);
  EXPECT_TRUE(entry->isVisible());
  EXPECT_FALSE(placeholder->isVisible());
  EXPECT_NE(QApplication::focusWidget(), entry);

  // Tabbing into the placeholder opens the entry box just the same.
  Open();
  // Tab from the username box lands on the placeholder, which must hand its place and the focus to
  // the entry box.
  control(kIdUsername)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(control(kIdUsername), Qt::Key_Tab);
  EXPECT_TRUE(control(kIdPasswordEntry)->isVisible());
  EXPECT_FALSE(control(kIdPasswordPlaceholder)->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), control(kIdPasswordEntry));
}

TEST_F(QtMainDialogTest, ApplyWritesTheFileTheAddOnReads) {
  // The password is written as a digest, so the crypto library has to be installed before Apply.
  env_.InstallCryptoLibrary();
  Open();
  // The spaces around the host must not reach the file.
  TypeInto(kIdHost, " http://pbx.example:8080 ");
  TypeInto(kIdUsername, "alice & bob");
  TypeInto(kIdPasswordEntry, "abc");
  TypeInto(kIdCallerId, "+49 30 1234");
  TypeInto(kIdSeconds, "25");
  TypeInto(kIdExtension, "<42>");
  // The click flips the checkbox, and the expected file shows Enabled as 0.
  QTest::mouseClick(control(kIdEnabled), Qt::LeftButton);
  // Index 6 appears in the file as CheckForUpdates 7.
  control<QComboBox>(kIdUpdateInterval)->setCurrentIndex(6);
  auto boxes = AnsweringMessageBoxes([&] { QTest::mouseClick(control(kIdApply), Qt::LeftButton); });
  // The streamed text is only evaluated when the check fails, that is, when at least one box was
  // seen.
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
  EXPECT_FALSE(window_->isVisible());
  // Apply hides the window with result 0, the same code the program exits with after Apply.
  EXPECT_EQ(window_->result(), 0);
  // The expected file has CRLF line ends and tab-indented fields, and the &, < and > typed above
  // appear escaped.
  const std::string expected = std::string(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
      "<!DOCTYPE boost_serialization>\r\n"
      "<boost_serialization signature=\"serialization::archive\" version=\"4\">\r\n"
      "<settings class_id=\"0\" tracking_level=\"1\" version=\"2\" object_id=\"_0\">\r\n"
      "\t<Host>http://pbx.example:8080</Host>\r\n"
      "\t<Username>alice &amp; bob</Username>\r\n"
      "\t<AuthData>") + testing::kDigestOfAbc + "</AuthData>\r\n"
      "\t<Caller>+49 30 1234</Caller>\r\n"
      "\t<Seconds>25</Seconds>\r\n"
      "\t<ExtensionNumber>&lt;42&gt;</ExtensionNumber>\r\n"
      "\t<Enabled>0</Enabled>\r\n"
      "\t<CheckForUpdates>7</CheckForUpdates>\r\n"
      "</settings>\r\n"
      "</boost_serialization>";
  EXPECT_EQ(env_.ReadSettingsFile(), expected);
}

TEST_F(QtMainDialogTest, ValidationMessageLeavesTheDialogAsItWas) {
  Open();
  TypeInto(kIdHost, "pbx");
  TypeInto(kIdSeconds, "3");
  // Enter in a box presses the default button, Apply.
  auto boxes = AnsweringMessageBoxes([&] { QTest::keyClick(control(kIdSeconds), Qt::Key_Return); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Invalid hostname. Format: http[s]://host[:port]");
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(control<QLineEdit>(kIdHost)->text(), "pbx");
  EXPECT_EQ(control<QLineEdit>(kIdSeconds)->text(), "3");
  // A failed validation writes no settings file at all.
  EXPECT_FALSE(std::filesystem::exists(env_.settingsPath()));
}

TEST_F(QtMainDialogTest, TestSettingsAgainstALocalServer) {
  // Each server answers with the given status and body; any status other than 200 gets the reason
  // "Not Found".
  auto answer = [](int status, const char* body) {
    testing::Response response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Not Found";
    response.body = body;
    return TestHttpServer::Answer(response);
  };
  TestHttpServer xml(answer(200, "<answer><errno>0</errno><errnum>Account OK</errnum></answer>"));
  TestHttpServer failure(answer(200, "<answer><errno>3</errno><errnum>Bad user</errnum></answer>"));
  TestHttpServer html(answer(404, "<html><body>Not Found</body></html>"));
  TestHttpServer noErrnum(answer(200, "<answer><errno>0</errno></answer>"));
  std::string closed;
  {
    // This server is destroyed at the end of its scope, so its URL points at a port nobody serves
    // any more, which gives the network-error case.
    TestHttpServer gone(answer(200, ""));
    closed = gone.url("");
  }
  const struct {
    std::string host;
    const char* text;
    const char* caption;
  } kCases[] = {
      {xml.url(""), "Account OK", "Success"},
      {failure.url(""), "Bad user", "Failure"},
      {html.url(""), "Error loading xml response.", ""},
      {noErrnum.url(""), "Error loading xml response.", ""},
      {closed, "Network error occured.", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    // Each case reopens the dialog on settings saved with that case's host.
    env_.WriteSettings(c.host, "u100", "d1g3st");
    Open();
    auto boxes =
        AnsweringMessageBoxes([&] { QTest::mouseClick(control(kIdTestSettings), Qt::LeftButton); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, c.caption);
    // Whatever the outcome, the wait cursor raised during the test is lowered again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the arrow again
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(control<QLineEdit>(kIdHost)->text().toStdString(), c.host);
    EXPECT_TRUE(control(kIdPasswordPlaceholder)->isVisible());
  }
  // The first request to the XML server carries the saved user name and stored password value in
  // its query string.
  EXPECT_EQ(xml.Requests().at(0).target,
            "/callapi/callapi.php?request=test&xml=1&user=u100&shapass=d1g3st");
}

// Runs the program's dialog with `interact` called once it is up; returns the exit code.
int RunProgram(bool about, const std::function<void(QtDialog&)>& interact) {
  // A zero-delay single shot fires once an event loop runs, which here is inside the program's
  // modal dialog, so the active modal widget is that dialog. A failed ASSERT leaves only this
  // lambda.
  QTimer::singleShot(0, [&] {
    auto* window = dynamic_cast<QtDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    interact(*window);
  });
  return RunSettingsProgram(about);
}

TEST(QtSettingsProgram, ExitCodes) {
  SettingsTestEnv env;
  EXPECT_EQ(RunProgram(false,
                       [](QtDialog& w) {
                         // The dialog starts with the focus on Apply, its first control.
                         EXPECT_EQ(w.focusWidget(), w.control(kIdApply));
                         // Esc ends the main dialog with 2.
                         QTest::keyClick(&w, Qt::Key_Escape);
                       }),
            2);
  // The close box also gives 2.
  EXPECT_EQ(RunProgram(false, [](QtDialog& w) { w.close(); }), 2);
  EXPECT_EQ(RunProgram(false, [](QtDialog& w) {
              // Cancel ends with 0.
              qobject_cast<QPushButton*>(w.control(kIdCancelButton))->click();
            }),
            0);
  // About: Esc leaves it open; the close box and OK end it.
  EXPECT_EQ(RunProgram(true,
                       [](QtDialog& w) {
                         // In the About dialog Esc is ignored, so the window must still be visible
                         // afterwards.
                         QTest::keyClick(&w, Qt::Key_Escape);
                         EXPECT_TRUE(w.isVisible());
                         w.close();
                       }),
            0);
  EXPECT_EQ(RunProgram(true, [](QtDialog& w) {
              qobject_cast<QPushButton*>(w.control(kIdOk))->click();
            }),
            0);
  // None of these runs writes a settings file.
  EXPECT_FALSE(std::filesystem::exists(env.settingsPath()));
}

TEST(QtAboutDialog, DrawsThePictureOnceAndTheVersionOverIt) {
  SettingsTestEnv env;
  // The machine values 203 and "(build 7)" are expected to come out as "2.0.3 (build 7)", one
  // digit per part.
  env.SetMachineDword("CurrentVersion", 203);
  env.SetMachineString("CurrentBuildNumber", "(build 7)");
  QtAboutDialog window(Template(kAboutDialogTemplate), settingsAppResources());
  CAboutDialog about(window);
  window.setAbout(&about);
  window.setHandler(&about);
  about.onInitDialog();
  EXPECT_EQ(about.versionText(), "2.0.3 (build 7)");
  EXPECT_EQ(window.windowTitle(), "About Dialora Browser Extension");
  // The window must be at least as wide as the 333-pixel picture.
  EXPECT_GE(window.width(), 333);

  // Each grab paints the window. One build after two paints shows that the second paint reused the
  // cached picture.
  QImage first = window.grab().toImage();
  QImage second = window.grab().toImage();
  EXPECT_EQ(window.pictureBuilds(), 1);
  EXPECT_EQ(first, second);

  std::string bytes;
  // The picture is loaded straight from the resources so the window's pixels can be compared with
  // it.
  ASSERT_EQ(LoadCustomResource(settingsAppResources(), kAboutPicture, bytes), 0);
  QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
  ASSERT_EQ(picture.size(), QSize(333, 291));
  // Away from the text the window shows the picture as it is; at (180, 220) the text darkens it.
  for (QPoint p : {QPoint(10, 10), QPoint(300, 280), QPoint(60, 60)}) {
    EXPECT_EQ(first.pixelColor(p).rgb(), picture.pixelColor(p).rgb()) << p.x() << "," << p.y();
  }
  int darkened = 0;
  // In the 100×16 area starting at (180, 220), pixels that are light in the picture but dark in
  // the window count as text. More than 40 such pixels means the version was drawn.
  for (int y = 220; y < 236; ++y) {
    for (int x = 180; x < 280; ++x) {
      if (qGray(first.pixel(x, y)) < 100 && qGray(picture.pixel(x, y)) > 200) ++darkened;
    }
  }
  EXPECT_GT(darkened, 40);
  // `about` is destroyed before `window`, so the handler is cleared first to keep the window from
  // reporting to destroyed logic.
  window.setHandler(nullptr);
}

}  // namespace
}  // namespace dialora

int main(int argc, char** argv) {
  // Never a window on a display: the offscreen platform, with Qt's runtime files in a folder of
  // this run that goes with it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  char runtime[] = "/tmp/dialora-qt-runtime-XXXXXX";
  // mkdtemp fills in the Xs in place; if it fails, the runtime folder variable is left untouched.
  if (mkdtemp(runtime) != nullptr) qputenv("XDG_RUNTIME_DIR", runtime);
  int result = 0;
  {
    // The application lives in its own scope so it is gone before its runtime folder is removed.
    // The font substitutes need it to exist already.
    QApplication application(argc, argv);
    dialora::InstallDialogFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  // Errors while removing the folder are ignored and do not change the result.
  std::filesystem::remove_all(runtime, ignored);
  return result;
}
