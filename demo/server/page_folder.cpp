/*
 * Serves files from one folder as HTTP answers. The constructor makes the folder canonical once.
 * Find turns a request target into a file under that folder, refuses anything outside it, anything
 * that is not a regular file and anything too large, then reads the file whole and picks a content
 * type from its extension.
 */
#include "demo/server/page_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace dialora::demo {
namespace {

namespace fs = std::filesystem;

// Larger files are refused rather than read into memory whole.
constexpr std::uintmax_t kFileLimit = 16 * 1024 * 1024;

std::string ContentType(const fs::path& file) {
  // The comparison is case-sensitive, so "PAGE.HTML" gets application/octet-stream.
  const std::string extension = file.extension().string();
  if (extension == ".html" || extension == ".htm") return "text/html; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".gif") return "image/gif";
  if (extension == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// True when `inner` is `outer` or below it (both canonical).
bool Inside(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, so "/srv/pages2" is not inside "/srv/pages".
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

PageFolder::PageFolder(std::string folder) {
  std::error_code error;
  if (!folder.empty()) folder_ = fs::canonical(folder, error).string();
  // A missing or unreadable folder leaves folder_ empty, so Find answers nothing.
  if (error) folder_.clear();
}

std::optional<Answer> PageFolder::Find(std::string_view target) const {
  if (folder_.empty()) return std::nullopt;
  std::string path = PercentDecode(target.substr(0, target.find('?')));
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  if (path.back() == '/') path += "index.html";
  for (const auto& part : fs::path(path)) {
    if (part == "..") return std::nullopt;
  }
  std::error_code error;
  // canonical resolves links, so a link leading out of the folder fails Inside below.
  const fs::path file = fs::canonical(fs::path(folder_) / fs::path(path).relative_path(), error);
  if (error || !Inside(file, folder_) || !fs::is_regular_file(file, error) ||
      fs::file_size(file, error) > kFileLimit || error) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Answer answer;
  answer.status = 200;
  answer.contentType = ContentType(file);
  answer.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return answer;
}

}  // namespace dialora::demo
