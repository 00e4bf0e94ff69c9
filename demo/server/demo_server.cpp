/*
 * DemoServer accepts TCP connections on the loopback address and gives each one to a Connection,
 * which reads one HTTP request at a time with Beast and writes back an answer. The answer comes
 * from AnswerRequest or, when that gives 404 to a GET, from the page folder. The server and its
 * connections share one Shared block holding the options, the log callback and the count of open
 * connections; each Connection lowers that count in its destructor. Listen must succeed before
 * Start, and Accept then re-arms itself after every completion until the acceptor is cancelled.
 */
#include "demo/server/demo_server.h"

#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace dialora::demo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// These limits bound what one client can cost: the parser refuses heads or bodies over 8 KiB,
// Accept turns away connections past 64, and each read or write must finish within 30 seconds of
// being started.
constexpr std::size_t kHeadLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 8 * 1024;
constexpr int kConnectionLimit = 64;
constexpr std::chrono::seconds kIdleLimit{30};

}  // namespace

struct DemoServer::Shared {
  ServerOptions options;
  std::function<void(const std::string&)> log;
  // Raised in Accept before a Connection is built and lowered by that Connection's destructor
  // through onClose, so it counts live Connection objects.
  int connections = 0;
};

namespace {

// One client connection: reads a request, answers it, and goes on while the client keeps the
// connection alive. Owned by its pending operation (shared_from_this).
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<DemoServer::Shared> shared,
             std::function<void()> onClose)
      : stream_(std::move(socket)), shared_(std::move(shared)), onClose_(std::move(onClose)) {}
  // Runs once no pending handler holds the connection any more, which is after Close with nothing
  // queued.
  ~Connection() { onClose_(); }

  // A Beast parser handles one message, so each request gets a new one; buffer_ is kept, so bytes
  // of a pipelined next request that were already received are parsed by the next read.
  void Read() {
    parser_.emplace();
    parser_->header_limit(kHeadLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->OnRead(error);
                     });
  }

 private:
  void OnRead(beast::error_code error) {
    // The client left or went silent: hang up without an answer.
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::eof ||
        error == asio::error::connection_reset) {
      Close();
      return;
    }
    if (error) {
      // Something that is no HTTP request, or too big: say so once and hang up.
      Answer answer;
      answer.status = 400;
      answer.body = "Bad request\n";
      // Keep-alive is false, so Send closes the connection after this answer.
      Send(answer, false);
      return;
    }
    const auto& request = parser_->get();
    const auto method = request.method_string();
    const auto target = request.target();
    const std::string_view path(target.data(), target.size());
    Answer answer = AnswerRequest(std::string_view(method.data(), method.size()), path,
                                  shared_->options.account);
    // Only a GET that the call API does not know is looked up in the page folder; a POST keeps its
    // 404.
    if (answer.status == 404 && request.method() == http::verb::get) {
      if (auto page = shared_->options.pages.Find(path)) answer = std::move(*page);
    }
    if (!answer.logLine.empty()) shared_->log(answer.logLine);
    Send(answer, request.keep_alive());
  }

  void Send(const Answer& answer, bool keepAlive) {
    // The response lives on the heap and is captured by the write handler, so it outlives this
    // call until the write completes; 11 means HTTP/1.1.
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), 11);
    response->set(http::field::server, "dialora-demo-server");
    response->set(http::field::content_type, answer.contentType);
    response->set(http::field::cache_control, "no-store");
    // These come after the fixed fields, and set replaces a field of the same name, so a
    // configured header can override them.
    for (const auto& [name, value] : shared_->options.headers) response->set(name, value);
    response->body() = answer.body;
    response->keep_alive(keepAlive);
    response->prepare_payload();
    stream_.expires_after(kIdleLimit);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](beast::error_code error,
                                                                       std::size_t) {
                        // A write error or a request without keep-alive ends the connection;
                        // otherwise the same connection reads its next request.
                        if (error || !keepAlive) {
                          self->Close();
                        } else {
                          self->Read();
                        }
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  // The buffer's maximum size caps how much a single read may hold, in line with the parser
  // limits.
  beast::flat_buffer buffer_{kHeadLimit + kBodyLimit};  // the most one request may take
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<DemoServer::Shared> shared_;
  std::function<void()> onClose_;
};

}  // namespace

DemoServer::DemoServer(asio::io_context& context, ServerOptions options,
                       std::function<void(const std::string&)> log)
    : acceptor_(context), shared_(std::make_shared<Shared>()) {
  shared_->options = std::move(options);
  shared_->log = std::move(log);
}

// Each step runs only if the one before succeeded, so `error` reports the first failure.
bool DemoServer::Listen(std::uint16_t port, std::string& error) {
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  return true;
}

// If the endpoint cannot be read, the error is swallowed and a default endpoint with port 0 comes
// back.
std::uint16_t DemoServer::port() const {
  beast::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void DemoServer::Start() { Accept(); }

// Only operation_aborted ends the loop; any other accept error drops that attempt and accepts
// again.
void DemoServer::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      // With 64 open, a 65th socket is closed before any byte is read.
      if (shared_->connections >= kConnectionLimit) {
        beast::error_code ignored;
        socket.close(ignored);  // too many at once: this one is turned away
      } else {
        ++shared_->connections;
        // The lock succeeds while the connection exists, because its own shared_ member outlives
        // its destructor body.
        std::weak_ptr<Shared> shared = shared_;
        // The temporary pointer dies here; from then on the Connection is kept alive only by the
        // handler that Read queued.
        std::make_shared<Connection>(std::move(socket), shared_, [shared] {
          if (auto s = shared.lock()) --s->connections;
        })->Read();
      }
    }
    Accept();
  });
}

}  // namespace dialora::demo
