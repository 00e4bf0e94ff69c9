// A small real HTTP/1.1 server on 127.0.0.1 for tests, plain or over TLS, answering each request
// with whatever the test's handler returns (or with the pages added to it), and recording every
// request it received.
//
// Threads: the server accepts on its own thread and serves each connection on a thread of its
// own, so a client that opens a connection and sends nothing holds up no other; the handler is
// called on those threads, one request at a time. Each connection carries one request and is
// closed after the answer.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dialora::testing {

// One request as it arrived.
struct ReceivedRequest {
  std::string method;   // "GET", "POST", ...
  std::string target;   // as sent: "/path?query", or the whole URL when sent to a proxy
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order; value without blanks
  std::string headerBlock;  // the raw header lines after the request line, each with CR LF
  std::string body;

  // The value of the first header named `name` (any case), or empty.
  std::string Header(const std::string& name) const;
  // How many headers named `name` (any case) arrived.
  int CountHeader(const std::string& name) const;
};

// An answer: status line, the headers given (plus Content-Length and "Connection: close" unless
// `rawHeaders` is set), a blank line and the body.
struct Response {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
std::string FormatResponse(const Response& response);

// The connection a streaming handler writes its answer to, piece by piece.
class AnswerStream {
 public:
  virtual ~AnswerStream() = default;
  // Sends raw bytes; false once the client has gone or the server is stopping.
  virtual bool Write(const std::string& bytes) = 0;
  // Waits; false when the server is stopping.
  virtual bool Pause(int milliseconds) = 0;
};

class TestHttpServer {
 public:
  // Returns the raw bytes to answer, or nothing to keep the connection open without answering
  // until the server stops (a server that accepts and never answers).
  using Handler = std::function<std::optional<std::string>(const ReceivedRequest&)>;
  // Writes the answer itself, as slowly or as long as it likes; the connection closes when it
  // returns.
  using StreamingHandler = std::function<void(const ReceivedRequest&, AnswerStream&)>;

  // Listens on 127.0.0.1 at a port the system picks. With `certificateFile` and `keyFile` (PEM)
  // the server speaks TLS. Check `ok()` before use.
  explicit TestHttpServer(Handler handler, const std::string& certificateFile = "",
                          const std::string& keyFile = "");
  explicit TestHttpServer(StreamingHandler handler);
  // Serves the pages given to `add`, and "404 Not Found" for any other path.
  TestHttpServer();
  // Stops the thread and closes every connection.
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or "https://...") followed by `pathAndQuery`.
  std::string url(const std::string& pathAndQuery = "/") const;
  // Serves `body` at `path` (e.g. "/page.html", any query ignored) with the given content type;
  // only for a server made without a handler.
  void add(const std::string& path, std::string body,
           std::string contentType = "text/html; charset=utf-8");
  // Copies of the requests received so far.
  std::vector<ReceivedRequest> Requests() const;

  // Handlers for common cases.
  static Handler Answer(Response response);  // the same answer to every request
  static Handler Silent();                   // accepts, reads, never answers

 private:
  TestHttpServer(Handler handler, StreamingHandler streamingHandler,
                 const std::string& certificateFile, const std::string& keyFile);
  void Run();
  void Serve(int fd);
  std::optional<std::string> AnswerFromPages(const ReceivedRequest& request);

  Handler handler_;
  StreamingHandler streamingHandler_;
  bool tls_ = false;
  void* tlsContext_ = nullptr;  // SSL_CTX*, kept out of this header
  int listenFd_ = -1;
  int port_ = 0;
  int stopFd_ = -1;                 // eventfd that wakes the threads to stop
  mutable std::mutex mutex_;        // guards requests_, heldOpen_ and pages_
  std::vector<int> heldOpen_;       // connections of requests left unanswered
  std::vector<ReceivedRequest> requests_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;  // path -> (type, body)
  std::mutex handlerMutex_;         // one request at a time in the handler
  std::vector<std::thread> connections_;  // one per accepted connection; only the accept thread
                                          // and the destructor (after it) touch the list
  std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
int ClosedPort();

// Writes a self-signed certificate and its key (PEM) for the given host names and IP addresses,
// valid from `validFromDays` to `validToDays` days from now (negative: in the past).
bool MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile,
                               const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses,
                               int validFromDays = -1, int validToDays = 30);

}  // namespace dialora::testing
