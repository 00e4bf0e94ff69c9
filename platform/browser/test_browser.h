// Helpers for tests that drive a real Chromium: a private temporary folder, a browser whose HOME
// and TMPDIR point into it, and a small HTTP server on 127.0.0.1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/browser/devtools_client.h"

namespace dialora::testing {

// A fresh folder under the system's temporary folder, removed with everything in it on
// destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Options for a headless test browser writing only inside `folder` (HOME, TMPDIR and XDG folders
// point there; the profile is made under it).
ChromiumOptions testBrowserOptions(const TempFolder& folder);

// Opens a new tab, attaches to it with a flat session and loads `url` in it, waiting for its load
// event. Returns the session id, or "" on failure.
std::string openTab(DevToolsClient& client, const std::string& url);
// Loads `url` in the tab of `sessionId` and waits for its load event.
bool navigateAndWait(DevToolsClient& client, const std::string& sessionId, const std::string& url);

// Serves fixed pages on 127.0.0.1 at a port the system picks, on its own thread.
class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Serves `body` at `path` (e.g. "/page.html") with the given content type.
  void add(const std::string& path, std::string body,
           std::string contentType = "text/html; charset=utf-8");
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

 private:
  void acceptNext();
  void serve(std::shared_ptr<boost::asio::ip::tcp::socket> socket);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;  // guards pages_
  std::map<std::string, std::pair<std::string, std::string>> pages_;  // path -> (type, body)
  std::thread thread_;
};

}  // namespace dialora::testing
