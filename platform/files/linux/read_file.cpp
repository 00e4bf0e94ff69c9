#include "platform/files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/linux/errno_status.h"

namespace dialora::files {
namespace {

// Closes a file descriptor when it goes out of scope.
struct ClosingFd {
  int fd;
  ~ClosingFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileStatus ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& text) {
  // O_NONBLOCK: opening a pipe without a writer, or a device, must not wait.
  ClosingFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return StatusOfErrno(errno);
  struct stat info{};
  if (::fstat(file.fd, &info) != 0) return FileStatus::kIoError;
  if (!S_ISREG(info.st_mode)) return FileStatus::kNotRegular;
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) return FileStatus::kTooLarge;
  // The file may grow while it is read: read at most one byte beyond the bound to notice.
  std::string read(maxBytes + 1, '\0');
  std::size_t done = 0;
  while (done < read.size()) {
    ssize_t n = ::read(file.fd, read.data() + done, read.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileStatus::kIoError;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > maxBytes) return FileStatus::kTooLarge;
  read.resize(done);
  text = std::move(read);
  return FileStatus::kOk;
}

}  // namespace dialora::files
