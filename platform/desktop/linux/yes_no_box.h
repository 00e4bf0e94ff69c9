// The Qt Yes/No box the message box program shows.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

namespace dialora::desktop {

// A box with no icon and no parent, `caption` as its title and `text` shown as plain text (the
// text may come from outside, so it is never read as markup), buttons "Yes" and "No".
std::unique_ptr<QMessageBox> MakeYesNoBox(const QString& caption, const QString& text);

}  // namespace dialora::desktop
