#include "platform/browser/test_browser.h"

#include <cstdlib>
#include <filesystem>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace dialora::testing {

TempFolder::TempFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/dialora-test-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ChromiumOptions testBrowserOptions(const TempFolder& folder) {
  ChromiumOptions options;
  options.headless = true;
  options.environment = {
      {"HOME", folder.path()},
      {"TMPDIR", folder.path()},
      {"XDG_CONFIG_HOME", folder.path() + "/.config"},
      {"XDG_CACHE_HOME", folder.path() + "/.cache"},
      {"XDG_DATA_HOME", folder.path() + "/.local/share"},
      {"XDG_RUNTIME_DIR", folder.path()},
  };
  return options;
}

std::string openTab(DevToolsClient& client, const std::string& url) {
  CallResult target = client.call("Target.createTarget", {{"url", "about:blank"}});
  if (!target.ok) return {};
  CallResult attached = client.call(
      "Target.attachToTarget", {{"targetId", target.result["targetId"]}, {"flatten", true}});
  if (!attached.ok) return {};
  std::string session = attached.result.value("sessionId", "");
  return navigateAndWait(client, session, url) ? session : std::string();
}

bool navigateAndWait(DevToolsClient& client, const std::string& sessionId,
                     const std::string& url) {
  // Page.navigate answers once the new document has committed; then wait for its load event.
  CallResult nav = client.call("Page.navigate", {{"url", url}}, sessionId);
  if (!nav.ok || nav.result.contains("errorText")) return false;
  CallResult loaded = client.call(
      "Runtime.evaluate",
      {{"expression",
        "new Promise(r => document.readyState === 'complete' ? r(true)"
        " : addEventListener('load', () => r(true)))"},
       {"awaitPromise", true},
       {"returnByValue", true}},
      sessionId);
  return loaded.ok && loaded.result["result"].value("value", false);
}

TestHttpServer::TestHttpServer() : acceptor_(io_) {
  using boost::asio::ip::tcp;
  tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(endpoint.protocol());
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  acceptNext();
  thread_ = std::thread([this] { io_.run(); });
}

TestHttpServer::~TestHttpServer() {
  io_.stop();
  thread_.join();
}

void TestHttpServer::add(const std::string& path, std::string body, std::string contentType) {
  std::lock_guard lock(mutex_);
  pages_[path] = {std::move(contentType), std::move(body)};
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::acceptNext() {
  auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
  acceptor_.async_accept(*socket, [this, socket](const boost::system::error_code& ec) {
    if (ec) return;
    serve(socket);
    acceptNext();
  });
}

void TestHttpServer::serve(std::shared_ptr<boost::asio::ip::tcp::socket> socket) {
  auto request = std::make_shared<boost::asio::streambuf>();
  boost::asio::async_read_until(
      *socket, *request, "\r\n\r\n",
      [this, socket, request](const boost::system::error_code& ec, std::size_t) {
        if (ec) return;
        std::istream in(request.get());
        std::string method, target;
        in >> method >> target;
        std::string path = target.substr(0, target.find('?'));
        std::string status = "200 OK";
        std::string type = "text/plain";
        std::string body;
        {
          std::lock_guard lock(mutex_);
          auto it = pages_.find(path);
          if (it == pages_.end()) {
            status = "404 Not Found";
            body = "not found";
          } else {
            type = it->second.first;
            body = it->second.second;
          }
        }
        auto response = std::make_shared<std::string>(
            "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
            "\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
        boost::asio::async_write(*socket, boost::asio::buffer(*response),
                                 [socket, response](const boost::system::error_code&, std::size_t) {
                                   boost::system::error_code ignored;
                                   socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                                                    ignored);
                                 });
      });
}

}  // namespace dialora::testing
