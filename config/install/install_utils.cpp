/*
 * Finds and reads files under the install folder that ReadInstallPath reports, builds a file URL
 * to an image there, reports once per process whether the system is modern, and starts a program.
 * The folder is read anew on each call; when that read fails it is empty, so paths then begin at
 * "/".
 */
#include "config/install/install_utils.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "config/registry/registry_store.h"
#include "platform/process/start_process.h"
#include "platform/system/system_version.h"

namespace dialora {
namespace {

// For example a 250-byte text gives pieces 0–98, 99–197 and 198–249; a zero byte at offset 10
// drops bytes 10–98, yet the next piece still counts.
constexpr std::size_t kPieceSize = 99;  // ReadInstallFile takes the text in such pieces
constexpr std::chrono::milliseconds kWaitLimit{10000};  // StartProgram's longest wait

std::string InstallFolder() {
  std::string folder;
  if (ReadInstallPath(folder) != 0) folder.clear();
  return folder;
}

}  // namespace

bool IsVistaOrLater() {
  // Asked once and kept for the life of the process.
  static const bool modern = system_info::ModernSystem();
  return modern;
}

std::string InstallFilePath(const std::string& relativePath) {
  std::string relative = relativePath;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return InstallFolder() + "/" + relative;
}

int ReadInstallFile(const std::string& relativePath, std::string& text) {
  std::string path = InstallFilePath(relativePath);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return -1;
  std::ifstream file(path, std::ios::binary);
  if (!file) return -1;
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return -1;

  // Text mode: each CR LF becomes LF.
  std::string translated;
  translated.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    translated += raw[i];
  }
  // Each piece counts up to its first zero byte.
  text.clear();
  for (std::size_t at = 0; at < translated.size(); at += kPieceSize) {
    std::string_view piece(translated.data() + at, std::min(kPieceSize, translated.size() - at));
    text.append(piece.substr(0, piece.find('\0')));
  }
  return 0;
}

int ImageFileUrl(const std::string& imageName, std::string& url) {
  std::string folder = InstallFolder();
  std::replace(folder.begin(), folder.end(), '\\', '/');
  url = "file://" + folder + "/imgs/" + imageName;
  return 0;
}

int StartProgram(const std::string& programPath, const std::string& argumentText, bool wait) {
  std::vector<std::string> arguments = {programPath};
  // The whole argument text is passed as one argument, not split at blanks.
  if (!argumentText.empty()) arguments.push_back(argumentText);
  process::Started started =
      process::StartProcess(arguments, wait ? kWaitLimit : std::chrono::milliseconds::zero());
  // Both kRunning (not waited for) and kEnded count as success; every other result gives -1.
  return started == process::Started::kRunning || started == process::Started::kEnded ? 0 : -1;
}

}  // namespace dialora
