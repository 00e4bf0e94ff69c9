// Settings: the add-on's settings program. "--about" shows the About dialog, anything else the
// main dialog; the exit code is the dialog's result (main dialog: 0 after Apply or Cancel, 2
// after Esc or the close box, 1 after the OK command).
#include <QApplication>

#include <csignal>

#include "settings_app/command_line.h"
#include "settings_app/settings_program.h"

int main(int argc, char** argv) {
  // A server that drops the connection while Test settings is writing must give a network error,
  // not end the program: the TLS library writes to the socket with plain write().
  std::signal(SIGPIPE, SIG_IGN);
  // Decided on the command line as given, before Qt takes its own options out of it.
  const bool about = dialora::IsAboutCommandLine(dialora::CommandLineFromArguments(argc, argv));
  QApplication application(argc, argv);
  QApplication::setApplicationName("Settings");
  return dialora::RunSettingsProgram(about);
}
