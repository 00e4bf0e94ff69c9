// DialoraMessageBox CAPTION TEXT: shows a Yes/No box and exits with the answer (see
// message_box_exit_codes.h). The texts are taken as UTF-8.
#include <QApplication>

#include "platform/desktop/linux/yes_no_box.h"
#include "platform/desktop/message_box_exit_codes.h"

int main(int argc, char** argv) {
  if (argc != 3) return dialora::desktop::kMessageBoxUsage;
  const QString caption = QString::fromUtf8(argv[1]);
  const QString text = QString::fromUtf8(argv[2]);
  QApplication app(argc, argv);
  auto box = dialora::desktop::MakeYesNoBox(caption, text);
  return box->exec() == QMessageBox::Yes ? dialora::desktop::kMessageBoxYes
                                         : dialora::desktop::kMessageBoxNo;
}
