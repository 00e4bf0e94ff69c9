// dialora-demo-server: a stand-in telephony server for the demo and the tests (not part of the
// product). It answers the call API's connection test and call requests on 127.0.0.1 and logs
// each of them, one line each.
#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "demo/server/demo_server.h"

namespace {

constexpr char kUsage[] =
    "Usage: dialora-demo-server [--port N] [--log FILE] [--user NAME --password TEXT]\n"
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
    "                   (without them every user name and digest is accepted)\n";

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
  if (gmtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "dialora-demo-server: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  std::string logPath;
  dialora::demo::Account account;
  std::string password;
  bool passwordGiven = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg != "--port" && arg != "--log" && arg != "--user" && arg != "--password") {
      std::fputs(kUsage, stderr);
      return Fail("unknown argument: " + arg);
    }
    if (i + 1 >= args.size()) return Fail(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--port") {
      char* end = nullptr;
      errno = 0;
      port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || port < 0 || port > 65535) {
        return Fail("--port takes a number from 0 to 65535, not " + value);
      }
    } else if (arg == "--log") {
      logPath = value;
    } else if (arg == "--user") {
      account.user = value;
    } else {
      password = value;
      passwordGiven = true;
    }
  }
  if (account.user.empty() != !passwordGiven) return Fail("--user and --password go together");
  if (passwordGiven) account.digest = Sha256Hex(password);

  std::FILE* log = stdout;
  if (!logPath.empty()) {
    log = std::fopen(logPath.c_str(), "a");
    if (log == nullptr) return Fail("cannot open " + logPath + ": " + std::strerror(errno));
  }
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up is that connection's error only

  boost::asio::io_context context;
  dialora::demo::DemoServer server(context, account, [log](const std::string& line) {
    std::fprintf(log, "%s %s\n", UtcNow().c_str(), line.c_str());
    std::fflush(log);  // someone may be watching the log
  });
  std::string error;
  if (!server.Listen(static_cast<std::uint16_t>(port), error)) return Fail(error);
  std::printf("http://127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  boost::asio::signal_set stop(context, SIGINT, SIGTERM);
  stop.async_wait([&context](const boost::system::error_code&, int) { context.stop(); });
  server.Start();
  context.run();
  if (log != stdout) std::fclose(log);
  return 0;
}
