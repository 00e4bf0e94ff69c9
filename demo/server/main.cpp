// dialora-demo-server: a stand-in telephony server for the demo and the tests (not part of the
// product). It answers the call API's connection test and call requests on 127.0.0.1 and logs
// each of them, one line each.
#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "demo/server/demo_server.h"

namespace {

// Printed to standard output for --help and to standard error before an unknown-argument error.
constexpr char kUsage[] =
    "Usage: dialora-demo-server [--port N] [--log FILE] [--user NAME --password TEXT]\n"
    "                           [--pages FOLDER] [--header 'Name: value']...\n"
    "\n"
    "Answers a telephony server's call API on 127.0.0.1 for the demo:\n"
    "  /callapi/callapi.php?request=test&...     the settings program's connection test\n"
    "  /callapi/callapi.php?...&request=newcall&...&phone=NUMBER   a small call page\n"
    "and 404 for anything else. Prints its address (http://127.0.0.1:PORT) as the first line,\n"
    "then logs each test and call request, one line each, to standard output or FILE.\n"
    "\n"
    "  --port N         the port; 0 (the default) lets the system pick a free one\n"
    "  --log FILE       append the log to FILE instead of standard output\n"
    "  --user NAME      accept only this user name, with the digest of --password\n"
    "                   (without them every user name and digest is accepted)\n"
    "  --pages FOLDER   also serve the files of FOLDER (GET /demo.html -> FOLDER/demo.html)\n"
    "  --header LINE    add this header to every answer, e.g.\n"
    "                   --header \"Content-Security-Policy: script-src 'self'\"\n";

// Lowercase hex of the SHA-256, two digits per byte with the high nibble first (byte 0xA5 gives
// "a5"), in the form Account.digest expects; an empty string if the digest cannot be computed.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// "2026-12-15T12:00:00Z": when a log line was written.
std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = "";
  // If the conversion fails, the text stays empty.
  if (gmtime_r(&now, &parts) != nullptr) {
    // The result is 20 characters, well within the buffer, and the log line puts a space after it.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  }
  return text;
}

// "Name: value" with a name of token characters and no line break anywhere.
bool ParseHeader(const std::string& line, std::string& name, std::string& value) {
  std::size_t colon = line.find(':');
  // A colon at 0 means an empty name, and no colon at all ("No colon") is refused.
  if (colon == 0 || colon == std::string::npos) return false;
  name = line.substr(0, colon);
  // Only HTTP token characters are allowed in the name, so "Bad name" fails on its space.
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::strchr("!#$%&'*+-.^_`|~", c) == nullptr) {
      return false;
    }
  }
  value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  // A value with a line break is refused, so a header cannot split the response head.
  return value.find_first_of("\r\n") == std::string::npos;
}

// What the command line asks for.
struct CommandLine {
  // Kept as long so out-of-range input can be refused before it is narrowed to 16 bits.
  long port = 0;
  std::string logPath;
  dialora::demo::ServerOptions options;
};

// Reads the arguments; false with `error` set (empty for --help, which is printed).
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  // Held until the end because --user and --password may come in either order, and the digest is
  // taken once.
  std::string password;
  bool passwordGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return false;
    }
    if (arg != "--port" && arg != "--log" && arg != "--user" && arg != "--password" &&
        arg != "--pages" && arg != "--header") {
      std::fputs(kUsage, stderr);
      error = "unknown argument: " + arg;
      return false;
    }
    // Every known option takes a value, so a trailing "--log" on its own is an error.
    if (i + 1 >= args.size()) {
      error = arg + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (arg == "--port") {
      char* end = nullptr;
      errno = 0;
      line.port = std::strtol(value.c_str(), &end, 10);
      // "x" fails the end check, "70000" the range check, and overflow sets errno.
      if (value.empty() || *end != '\0' || errno != 0 || line.port < 0 || line.port > 65535) {
        error = "--port takes a number from 0 to 65535, not " + value;
        return false;
      }
    } else if (arg == "--log") {
      line.logPath = value;
    } else if (arg == "--user") {
      line.options.account.user = value;
    } else if (arg == "--password") {
      password = value;
      passwordGiven = true;
    } else if (arg == "--pages") {
      std::error_code ignored;
      if (!std::filesystem::is_directory(value, ignored)) {
        error = "--pages needs a folder: " + value;
        return false;
      }
      // A later --pages replaces an earlier one, while --header lines add up.
      line.options.pages = dialora::demo::PageFolder(value);
    } else {
      std::string name, headerValue;
      if (!ParseHeader(value, name, headerValue)) {
        error = "--header takes 'Name: value' on one line, not " + value;
        return false;
      }
      line.options.headers.emplace_back(name, headerValue);
    }
  }
  // Equal exactly when only one of the two was given: user alone gives false == false, password
  // alone true == true; an empty --user counts as absent.
  if (line.options.account.user.empty() == passwordGiven) {
    error = "--user and --password go together";
    return false;
  }
  if (passwordGiven) line.options.account.digest = Sha256Hex(password);
  return true;
}

// Every error exits with 2.
int Fail(const std::string& message) {
  std::fprintf(stderr, "dialora-demo-server: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), line, error)) {
    // --help leaves `error` empty and exits with 0.
    return error.empty() ? 0 : Fail(error);
  }
  std::FILE* log = stdout;
  if (!line.logPath.empty()) {
    // Append mode keeps the lines of earlier runs.
    log = std::fopen(line.logPath.c_str(), "a");
    if (log == nullptr) return Fail("cannot open " + line.logPath + ": " + std::strerror(errno));
  }
  // With SIGPIPE ignored, writing to a closed socket returns an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up is that connection's error only

  boost::asio::io_context context;
  auto write = [log](const std::string& text) {
    std::fprintf(log, "%s %s\n", UtcNow().c_str(), text.c_str());
    std::fflush(log);  // someone may be watching the log
  };
  dialora::demo::DemoServer server(context, std::move(line.options), write);
  if (!server.Listen(static_cast<std::uint16_t>(line.port), error)) return Fail(error);
  // The address is printed only after Listen succeeds, and flushed because standard output may be
  // a pipe that is read for this first line.
  std::printf("http://127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  // SIGINT or SIGTERM stops the context, so run returns and the process exits with 0.
  boost::asio::signal_set stop(context, SIGINT, SIGTERM);
  stop.async_wait([&context](const boost::system::error_code&, int) { context.stop(); });
  server.Start();
  context.run();
  if (log != stdout) std::fclose(log);
  return 0;
}
