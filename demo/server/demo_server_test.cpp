// The stand-in telephony server: its answers as text, then the real program on 127.0.0.1 with
// the settings program's connection test, call requests and hostile clients.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/server/call_api.h"
#include "demo/server/page_folder.h"
#include "settings_app/main_dialog.h"
#include "settings_app/testing/fake_surface.h"
#include "settings_app/testing/settings_test_env.h"
#include "testing/files.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace dialora::demo {
namespace {

using dialora::testing::ReadFile;
using dialora::testing::WriteFile;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A call request as the add-on's call-link pass builds it.
std::string CallTarget(const std::string& phone, const std::string& from = "") {
  return "/callapi/callapi.php?shapass=d1g3st&user=u100&interactive=yes&style=plugin"
         "&request=newcall&callerid=100&timeout=30&phone=" +
         phone + (from.empty() ? "" : "&from=" + from);
}

TEST(DemoCallApi, GroupsTheNumberAsPeopleReadIt) {
  const struct {
    const char* dial;
    const char* shown;
  } kCases[] = {
      {"5551234", "555 1234"},           {"5551234567", "555 123 4567"},
      {"+15551234567", "+1 555 123 4567"}, {"+442079460958", "+44 207 946 0958"},
      {"1234", "1234"},                  {"+", "+"},
      {"555-12x", "555-12x"},            {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(GroupDigits(c.dial), c.shown) << c.dial;
}

TEST(DemoCallApi, AnswersTheCallApiAndNothingElse) {
  const Account anyone;
  const Account u100{"u100", "d1g3st"};
  const struct {
    const char* method;
    std::string target;
    const Account* account;
    int status;
    const char* body;     // a part of the body
    const char* logLine;  // the whole log line, or "" for none
  } kCases[] = {
      {"GET", "/callapi/callapi.php?request=test&xml=1&user=u100&shapass=d1g3st", &u100, 200,
       "<answer><errno>0</errno><errnum>Connection OK: calls for u100 will be placed</errnum>",
       "test user=u100 result=ok"},
      {"GET", "/callapi/callapi.php?request=test&xml=1&user=u100&shapass=other", &u100, 200,
       "<errno>1</errno><errnum>Wrong user name or password</errnum>",
       "test user=u100 result=refused"},
      // A host typed with a trailing slash doubles the slash.
      {"GET", "//callapi/callapi.php?request=test&xml=1&user=a<b&shapass=x", &anyone, 200,
       "calls for a&lt;b will", "test user=a<b result=ok"},
      {"GET", CallTarget("5551234"), &u100, 200, "<body>Calling 555 1234\u2026</body>",
       "call phone=5551234 from= user=u100 callerid=100 timeout=30 result=calling"},
      {"GET", CallTarget("%2B15551234567", "201"), &anyone, 200, "Calling +1 555 123 4567\u2026",
       "call phone=+15551234567 from=201 user=u100 callerid=100 timeout=30 result=calling"},
      // What a request carries cannot break the page or the log's one line per request.
      {"GET", CallTarget("<b>1%0A2%20x"), &anyone, 200, "Calling &lt;b&gt;1\n2 x\u2026",
       "call phone=<b>1%0A2%20x from= user=u100 callerid=100 timeout=30 result=calling"},
      {"GET", CallTarget(""), &anyone, 400, "No number to call",
       "call phone= from= user=u100 callerid=100 timeout=30 result=no-number"},
      {"GET", "/callapi/callapi.php?shapass=bad&user=u100&request=newcall&phone=5551234", &u100,
       403, "Wrong user name or password",
       "call phone=5551234 from= user=u100 callerid= timeout= result=refused"},
      {"GET", "/", &anyone, 404, "Not found", ""},
      {"GET", "/callapi/callapi.php?request=other", &anyone, 404, "Not found", ""},
      {"GET", "/callapi/callapi.phpx?request=test", &anyone, 404, "Not found", ""},
      {"POST", CallTarget("5551234"), &anyone, 404, "Not found", ""},
  };
  for (const auto& c : kCases) {
    Answer answer = AnswerRequest(c.method, c.target, *c.account);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_TRUE(Contains(answer.body, c.body)) << c.target << "\n" << answer.body;
    EXPECT_EQ(answer.logLine, c.logLine) << c.target;
  }
}

// Only regular files inside the folder are served, however the path is spelt.
TEST(DemoPageFolder, ServesTheFolderAndNothingOutsideIt) {
  dialora::testing::TempFolder temp;
  const std::filesystem::path root = std::filesystem::path(temp.path()) / "site";
  WriteFile(root / "demo.html", "<p>demo</p>");
  WriteFile(root / "sub/index.html", "<p>index</p>");
  WriteFile(root / "style.css", "p{}");
  WriteFile(std::filesystem::path(temp.path()) / "secret.html", "secret");
  std::filesystem::create_directories(root / "empty");
  std::filesystem::create_symlink("../secret.html", root / "link.html");
  const PageFolder pages(root.string());
  const struct {
    const char* target;
    const char* body;  // nullptr: not served
    const char* type;
  } kCases[] = {
      {"/demo.html?x=1", "<p>demo</p>", "text/html; charset=utf-8"},
      {"/sub/", "<p>index</p>", "text/html; charset=utf-8"},
      {"/%73tyle.css", "p{}", "text/css; charset=utf-8"},
      {"/../secret.html", nullptr, nullptr},
      {"/sub/../../secret.html", nullptr, nullptr},
      {"/%2e%2e/secret.html", nullptr, nullptr},
      {"/link.html", nullptr, nullptr},
      {"/empty/", nullptr, nullptr},
      {"/sub", nullptr, nullptr},
      {"/missing.html", nullptr, nullptr},
      {"demo.html", nullptr, nullptr},
      {"/demo.html%00.txt", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    auto answer = pages.Find(c.target);
    ASSERT_EQ(answer.has_value(), c.body != nullptr) << c.target;
    if (!answer) continue;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, c.body) << c.target;
    EXPECT_EQ(answer->contentType, c.type) << c.target;
  }
  EXPECT_FALSE(PageFolder("").Find("/demo.html").has_value());
}

// The built server as a real process on 127.0.0.1, logging into a file; stopped with SIGTERM.
class DemoServerProcess {
 public:
  explicit DemoServerProcess(std::vector<std::string> args) {
    logPath_ = folder_.path() + "/calls.log";
    args.insert(args.begin(), {DIALORA_DEMO_SERVER, "--log", logPath_});
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DIALORA_DEMO_SERVER, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The first line is the address; it comes once the server listens.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') url_ += c;
    ::close(out[0]);
    const std::string prefix = "http://127.0.0.1:";
    if (url_.rfind(prefix, 0) == 0) port_ = std::atoi(url_.c_str() + prefix.size());
  }
  ~DemoServerProcess() { Stop(); }

  // Stops the server; its exit status (0 after SIGTERM), or -1.
  int Stop() {
    if (pid_ <= 0) return exitCode_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    pid_ = -1;
    return exitCode_;
  }

  const std::string& url() const { return url_; }
  int port() const { return port_; }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(logPath_));
    std::string line;
    while (std::getline(in, line)) {
      // Each line starts with its UTC time, "2026-12-15T12:00:00Z ".
      lines.push_back(line.size() > 21 && line[20] == ' ' ? line.substr(21) : "bad: " + line);
    }
    return lines;
  }

 private:
  dialora::testing::TempFolder folder_;
  std::string logPath_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string url_;
  int port_ = 0;
};

// A connection to 127.0.0.1:port; -1 when it cannot be made.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval wait{60, 0};  // only a guard against a hung test, never a measured time
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the server closes the connection.
std::string ReadToEnd(int fd) {
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
  return answer;
}

// Sends `bytes` (as much as the server takes), ends the sending side and reads every answer.
std::string Exchange(int port, const std::string& bytes) {
  int fd = Connect(port);
  if (fd < 0) return "no connection";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server hung up on it
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer = ReadToEnd(fd);
  ::close(fd);
  return answer;
}

std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The settings program's own connection test, run against the server: its verdict box.
TEST(DemoServer, PassesTheSettingsProgramsConnectionTest) {
  DemoServerProcess server({"--user", "u100", "--password", "abc"});
  ASSERT_GT(server.port(), 0) << server.url();
  const struct {
    const char* digest;
    const char* caption;
    const char* text;
  } kCases[] = {
      {testing::kDigestOfAbc, "Success", "Connection OK: calls for u100 will be placed"},
      {"0000", "Failure", "Wrong user name or password"},
  };
  for (const auto& c : kCases) {
    testing::SettingsTestEnv env;
    env.WriteSettings(server.url(), "u100", c.digest);
    testing::FakeSurface surface(kMainDialogTemplate);
    CMainDlg dialog(surface);
    surface.Init(dialog);
    ASSERT_EQ(dialog.testSettings(), 0);
    ASSERT_EQ(surface.messages.size(), 1u);
    EXPECT_EQ(surface.messages[0].caption, c.caption);
    EXPECT_EQ(surface.messages[0].text, c.text);
  }
  EXPECT_EQ(server.LogLines(),
            (std::vector<std::string>{"test user=u100 result=ok",
                                      "test user=u100 result=refused"}));
  EXPECT_EQ(server.Stop(), 0);
}

// Call requests get the call page and one log line each, also several on one connection.
TEST(DemoServer, AnswersAndLogsEachCallRequest) {
  DemoServerProcess server({});
  ASSERT_GT(server.port(), 0) << server.url();
  std::string answer = Exchange(server.port(), Get(CallTarget("5551234", "201")));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_TRUE(Contains(answer, "Content-Type: text/html; charset=utf-8\r\n")) << answer;
  EXPECT_TRUE(Contains(answer, "<body>Calling 555 1234\u2026</body>")) << answer;

  // Two requests on one kept-alive connection, the second one with a line break in its number.
  answer = Exchange(server.port(),
                    Get(CallTarget("5550001")) + Get(CallTarget("555%0D%0Acall%20phone=1")) +
                        Get("/favicon.ico"));
  EXPECT_TRUE(Contains(answer, "Calling 555 0001\u2026")) << answer;
  EXPECT_TRUE(Contains(answer, "HTTP/1.1 404 Not Found\r\n")) << answer;
  EXPECT_EQ(server.LogLines(),
            (std::vector<std::string>{
                "call phone=5551234 from=201 user=u100 callerid=100 timeout=30 result=calling",
                "call phone=5550001 from= user=u100 callerid=100 timeout=30 result=calling",
                "call phone=555%0D%0Acall%20phone=1 from= user=u100 callerid=100 timeout=30 "
                "result=calling"}));
}

// Garbage, oversized requests and too many connections cost bounded work; the server goes on
// answering and logs none of them.
TEST(DemoServer, SurvivesHostileClients) {
  DemoServerProcess server({});
  ASSERT_GT(server.port(), 0) << server.url();
  const std::string kCases[] = {
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),  // a TLS hello
      "\r\n\r\n\r\n",
      "GET\r\n\r\n",
      "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n\r\n",               // long target
      "GET / HTTP/1.1\r\nX: " + std::string(20 * 1024, 'b') + "\r\n\r\n",         // long header
      "POST / HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n" + std::string(64 * 1024, 'c'),
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\n" +
          std::string(64 * 1024, 'd'),
      "GET " + CallTarget("1") + " HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
      std::string(1024 * 1024, '\0'),
  };
  for (const std::string& bytes : kCases) {
    std::string answer = Exchange(server.port(), bytes);
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0) == 0 ||
                answer.rfind("HTTP/1.1 404 Not Found\r\n", 0) == 0)
        << bytes.substr(0, 40) << " -> " << answer.substr(0, 200);
  }

  // Connections beyond the limit are closed at once, without an answer.
  std::vector<int> held;
  for (int i = 0; i < 70; ++i) held.push_back(Connect(server.port()));
  EXPECT_EQ(ReadToEnd(held.back()), "");
  for (int fd : held) ::close(fd);
  // Once the server has seen them go it takes requests again.
  std::string answer;
  for (int attempt = 0; attempt < 100 && !Contains(answer, "Calling 555 9999"); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    answer = Exchange(server.port(), Get(CallTarget("5559999")));
  }
  EXPECT_TRUE(Contains(answer, "Calling 555 9999\u2026")) << answer;
  EXPECT_EQ(server.LogLines(),
            (std::vector<std::string>{
                "call phone=5559999 from= user=u100 callerid=100 timeout=30 result=calling"}));
  EXPECT_EQ(server.Stop(), 0);
}

// With --pages and --header it serves a page with the header a test asks for (a page's
// Content-Security-Policy, say), and the call API as before.
TEST(DemoServer, ServesPagesWithTheHeadersAsked) {
  dialora::testing::TempFolder temp;
  WriteFile(std::filesystem::path(temp.path()) / "demo.html", "<p>555-1234</p>");
  DemoServerProcess server({"--pages", temp.path(), "--header",
                            "Content-Security-Policy: script-src 'self'"});
  ASSERT_GT(server.port(), 0) << server.url();
  std::string answer = Exchange(server.port(), Get("/demo.html"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_TRUE(Contains(answer, "\r\nContent-Security-Policy: script-src 'self'\r\n")) << answer;
  EXPECT_TRUE(Contains(answer, "\r\n\r\n<p>555-1234</p>")) << answer;
  answer = Exchange(server.port(), Get(CallTarget("5551234")));
  EXPECT_TRUE(Contains(answer, "Calling 555 1234\u2026")) << answer;
  EXPECT_TRUE(Contains(answer, "Content-Security-Policy")) << answer;
  EXPECT_TRUE(Contains(Exchange(server.port(), Get("/other.html")), "404 Not Found"));
}

TEST(DemoServer, RefusesBadCommandLines) {
  const struct {
    std::vector<std::string> args;
  } kCases[] = {{{"--port", "70000"}},        {{"--port", "x"}},
                {{"--user", "u"}},            {{"--what"}},
                {{"--pages", "/nonexistent"}}, {{"--header", "No colon"}},
                {{"--header", "Bad name: x"}}, {{"--log"}}};
  for (const auto& c : kCases) {
    DemoServerProcess server(c.args);
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.Stop(), 2) << c.args[0];
  }
}

}  // namespace
}  // namespace dialora::demo
