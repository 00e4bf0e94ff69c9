// The settings program as a whole: one modal dialog, chosen by the command line.
//
// Threads: the Qt GUI thread; a QApplication must exist.
#pragma once

#include <string>

class QWidget;

namespace dialora {

// Runs the About dialog (`about` true) or the main dialog modally, owned by `owner` (normally
// none), and returns the dialog's result: the program's exit code. Returns 3 when a built-in
// dialog template cannot be read (a broken build).
int RunSettingsProgram(bool about, QWidget* owner = nullptr);

}  // namespace dialora
