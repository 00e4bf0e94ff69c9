#include "platform/desktop/desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/desktop/linux/yes_no_box.h"
#include "testing/files.h"
#include "testing/temp_folder.h"

namespace dialora::desktop {
namespace {

namespace fs = std::filesystem;

// A stand-in for the box program: records its arguments, one a line, and exits with `code`.
std::string StandInProgram(const testing::TempFolder& temp, int code) {
  std::string path = temp.write("box.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > \"$0.args\"\n"
                                          "exit " + std::to_string(code) + "\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

TEST(AskYesNo, AnswerIsTheProgramsExitCode) {
  struct Case {
    int code;
    Answer answer;
  };
  const Case cases[] = {{0, Answer::kYes}, {1, Answer::kNo}, {2, Answer::kNotShown},
                        {9, Answer::kNotShown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    testing::TempFolder temp;
    std::string program = StandInProgram(temp, c.code);
    EXPECT_EQ(AskYesNo(program, "Caption", "Text; `$(touch x)` \"quoted\""), c.answer);
    // Caption and text arrive as two arguments, exactly as given: no shell in between.
    EXPECT_EQ(testing::ReadFile(program + ".args"),
              "2\nCaption\nText; `$(touch x)` \"quoted\"\n");
  }
}

TEST(AskYesNo, MissingProgramIsNotShown) {
  EXPECT_EQ(AskYesNo("/nonexistent/DialoraMessageBox", "c", "t"), Answer::kNotShown);
}

// The real box, drawn offscreen: no icon, plain text, the two buttons, and "Yes" answers Yes.
TEST(YesNoBox, ShowsPlainTextWithYesAndNo) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "desktop_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  auto box = MakeYesNoBox("Kovra Dialora Browser Module", "Version <b>2</b> is available.");
  EXPECT_EQ(box->windowTitle(), "Kovra Dialora Browser Module");
  EXPECT_EQ(box->text(), "Version <b>2</b> is available.");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  QTimer::singleShot(0, [&] { box->button(QMessageBox::Yes)->click(); });
  EXPECT_EQ(box->exec(), QMessageBox::Yes);
  QTimer::singleShot(0, [&] { box->button(QMessageBox::No)->click(); });
  EXPECT_EQ(box->exec(), QMessageBox::No);
}

}  // namespace
}  // namespace dialora::desktop
