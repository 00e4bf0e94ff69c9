/*
 * Builds the Qt Yes/No box: plain text, so markup in the text shows literally; Enter answers Yes,
 * and Escape or closing answers No.
 */
#include "platform/desktop/linux/yes_no_box.h"

namespace dialora::desktop {

std::unique_ptr<QMessageBox> MakeYesNoBox(const QString& caption, const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, caption, text,
                                           QMessageBox::Yes | QMessageBox::No);
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Yes);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

}  // namespace dialora::desktop
