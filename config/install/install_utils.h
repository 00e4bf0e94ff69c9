// Small utilities shared by the add-on, the settings program and the broker: the system version
// check, text files and image URLs of the installation, and starting the system's own programs.
// All may be called from any thread. `LoadCustomResource`, the loader of the embedded text
// resources, comes with this header from config/resources/custom_resource.h.
#pragma once

#include <string>

#include "config/resources/custom_resource.h"

namespace dialora {

// True on a modern system (the per-user registry value goes through the broker). On Linux the
// answer is always true. Worked out on the first call and kept for the life of the process.
bool IsVistaOrLater();

// The path of a file of the installation: `InstallPath` (empty when it cannot be read), "/", then
// `relativePath` with every backslash turned into "/" (callers may write "imgs\\x.css").
std::string InstallFilePath(const std::string& relativePath);

// Reads a text file of the installation (see InstallFilePath) in text mode: each CR LF becomes
// LF, and the text is taken in pieces of at most 99 bytes, each up to its first zero byte.
// Returns 0 with `text` replaced, or -1 with `text` unchanged when the file cannot be opened.
int ReadInstallFile(const std::string& relativePath, std::string& text);

// The file URL of an image in the installation's "imgs" folder: "file://", `InstallPath` (empty
// when it cannot be read) with backslashes turned into "/", "/imgs/", `imageName`. Nothing is
// escaped. Always returns 0.
int ImageFileUrl(const std::string& imageName, std::string& url);

// Starts the program at `programPath` (no search of PATH, no shell) with the argument vector
// {programPath} or, when `argumentText` is not empty, {programPath, argumentText}. The program
// gets the caller's environment and folder, standard input and output, no other open files, an
// empty signal mask and default signal actions.
// Without `wait`: returns 0 once the program runs; nothing is kept of it (it is reaped later).
// With `wait`: waits at most 10000 ms for the program to end; returns 0 when it ended (whatever
// its exit status), -1 when it is still running (it keeps running).
// Returns -1 when the program cannot be started.
int StartProgram(const std::string& programPath, const std::string& argumentText, bool wait);

}  // namespace dialora
