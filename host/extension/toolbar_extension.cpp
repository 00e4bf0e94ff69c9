/*
 * Builds, writes, copies and removes the native messaging host manifest under a Chromium user data
 * folder, and adds the flag that loads the unpacked extension. Every manifest function goes
 * through ManifestPath, so install, copy and remove agree on <folder>/NativeMessagingHosts/<host
 * name>.json. Filesystem calls use the error_code overloads, so failures come back as -1 instead
 * of exceptions.
 */
#include "host/extension/toolbar_extension.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/files/folders.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;

fs::path ManifestPath(const std::string& userDataFolder) {
  return fs::path(userDataFolder) / kNativeHostsFolder / (std::string(kNativeHostName) + ".json");
}

}  // namespace

std::string NativeHostManifest(const std::string& hostProgram) {
  nlohmann::ordered_json manifest = {
      {"name", kNativeHostName},
      {"description", "Dialora Browser Module commands"},
      {"path", hostProgram},
      {"type", "stdio"},
      {"allowed_origins", {kExtensionOrigin}},
  };
  // ordered_json keeps the keys in the order written and dump(2) indents by two spaces, so the
  // text matches the exact bytes the manifest test expects, ending in a newline.
  return manifest.dump(2) + "\n";
}

int InstallNativeHostManifest(const std::string& userDataFolder, const std::string& hostProgram) {
  fs::path path = ManifestPath(userDataFolder);
  std::error_code ec;
  // An already existing folder is not an error here; only a real failure sets ec.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return -1;
  // The manifest is written to a ".part" file and renamed into place, so Chromium never reads a
  // half-written manifest.
  fs::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << NativeHostManifest(hostProgram);
    // The stream closes at the end of this block, before the rename.
    if (!out.flush()) return -1;
  }
  fs::rename(part, path, ec);
  return ec ? -1 : 0;
}

int RemoveNativeHostManifest(const std::string& userDataFolder) {
  std::error_code ec;
  // Removing a file that is not there sets no error, so a repeated uninstall still returns 0.
  fs::remove(ManifestPath(userDataFolder), ec);
  return ec ? -1 : 0;
}

std::string UserChromiumFolder() {
  std::string config;
  if (!files::AppDataFolder(config)) return {};
  return config + "/" + kChromiumUserFolder;
}

int CopyNativeHostManifest(const std::string& fromFolder, const std::string& toFolder) {
  std::error_code ec;
  fs::path from = ManifestPath(fromFolder), to = ManifestPath(toFolder);
  // A missing source manifest gives -1 before any folder is made in `toFolder`.
  if (!fs::is_regular_file(from, ec)) return -1;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return -1;
  // Overwriting lets a second copy refresh a manifest already in the profile.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return ec ? -1 : 0;
}

void AddToolbarExtension(ChromiumOptions& options, const std::string& extensionFolder) {
  options.extraArgs.push_back("--load-extension=" + extensionFolder);
}

}  // namespace dialora
