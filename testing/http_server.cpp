/*
 * Runs a loopback HTTP/1.1 test server. The constructor binds to a port the system picks and
 * starts Run on its own thread, which accepts connections and starts a Serve thread for each one.
 * Serve does the TLS handshake when a context is loaded, then parses one request through a
 * Connection and records it under mutex_. It then hands the request to the streaming or the plain
 * handler while holding handlerMutex_. The eventfd stopFd_ is shared by every thread: the
 * destructor writes to it, which wakes Run's poll and every blocked read or pause so the threads
 * can be joined.
 */
#include "testing/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "text/ascii.h"

namespace dialora::testing {
namespace {

// Only spaces and tabs are dropped from each end, so "  x \t" gives "x" and an all-blank value
// gives "".
std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// One accepted connection, plain or TLS; reads wait for data or for the stop signal.
class Connection {
 public:
  // Does not own `fd`: the destructor frees only the SSL object, and Serve closes the descriptor
  // on each of its paths.
  Connection(int fd, SSL* ssl, int stopFd) : fd_(fd), ssl_(ssl), stopFd_(stopFd) {}
  ~Connection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
  }

  // Appends what arrives to `data`; false on end, error or stop.
  bool Read(std::string& data) {
    // OpenSSL may already hold decrypted bytes from an earlier record, and then the socket has
    // nothing new to poll for. Polling would block although data is ready, so the wait is skipped
    // when SSL_pending reports bytes.
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      if (!WaitReadable()) return false;
    }
    char buffer[8192];
    int n = ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer)
                            : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
    // A result of 0 (peer closed) and a negative result (error) both end the read.
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Loops because send and SSL_write may take only part of the buffer. MSG_NOSIGNAL keeps a plain
  // connection that the peer dropped from raising SIGPIPE.
  bool Write(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      int n = ssl_ != nullptr
                  ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                  : static_cast<int>(::send(fd_, data.data() + done, data.size() - done,
                                            MSG_NOSIGNAL));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void Shutdown() {
    if (ssl_ != nullptr) SSL_shutdown(ssl_);
  }

  // Waits up to `milliseconds`; false when the server is stopping.
  bool Pause(int milliseconds) {
    pollfd stop = {stopFd_, POLLIN, 0};
    for (;;) {
      int n = ::poll(&stop, 1, milliseconds);
      if (n < 0 && errno == EINTR) continue;
      // Zero ready descriptors means the whole wait passed without a stop. Readiness of the
      // eventfd, or any other poll error, counts as stopping.
      return n == 0;
    }
  }

 private:
  // Waits with no timeout. The eventfd counter is never read back, so once the destructor writes
  // to it, this wait and every later one return false at once, even when the socket also has data.
  bool WaitReadable() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 && (fds[1].revents & POLLIN) == 0;
    }
  }

  int fd_;
  SSL* ssl_;
  int stopFd_;
};

// Reads one request: request line, headers up to the blank line, Content-Length bytes of body.
bool ReadRequest(Connection& connection, ReceivedRequest& request) {
  // Reads until the blank line that ends the headers. Bytes past it are the start of the body.
  std::string data;
  std::size_t headerEnd;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (!connection.Read(data)) return false;
  }
  std::size_t lineEnd = data.find("\r\n");
  std::string requestLine = data.substr(0, lineEnd);
  std::size_t sp1 = requestLine.find(' ');
  std::size_t sp2 = requestLine.rfind(' ');
  // The request line needs two distinct spaces. "GET /" has only one, so sp1 equals sp2 and the
  // request is rejected.
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request.method = requestLine.substr(0, sp1);
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  request.version = requestLine.substr(sp2 + 1);
  // For "GET / HTTP/1.1\r\nA: b\r\n\r\n", lineEnd is 14 and headerEnd is 20, so the block is the 6
  // bytes "A: b\r\n". With no headers, the length is 0.
  request.headerBlock = data.substr(lineEnd + 2, headerEnd + 2 - (lineEnd + 2));
  std::size_t contentLength = 0;
  // Every line in the block ends with CR LF, so the find below always succeeds. Lines without a
  // colon are skipped and not recorded.
  for (std::size_t at = 0; at < request.headerBlock.size();) {
    std::size_t end = request.headerBlock.find("\r\n", at);
    std::string line = request.headerBlock.substr(at, end - at);
    at = end + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    if (text::EqualsIgnoringAsciiCase(request.headers.back().first, "Content-Length")) {
      // When Content-Length is repeated, the last value wins.
      contentLength = std::stoul(request.headers.back().second);
    }
  }
  // Reads until at least Content-Length body bytes are held. Extra bytes that arrive in the same
  // read stay in the body.
  request.body = data.substr(headerEnd + 4);
  while (request.body.size() < contentLength) {
    if (!connection.Read(request.body)) return false;
  }
  return true;
}

// Adapts a Connection to AnswerStream for a streaming handler. It keeps only a reference, so it
// must not outlive the Connection in Serve.
class ConnectionStream : public AnswerStream {
 public:
  explicit ConnectionStream(Connection& connection) : connection_(connection) {}
  bool Write(const std::string& bytes) override { return connection_.Write(bytes); }
  bool Pause(int milliseconds) override { return connection_.Pause(milliseconds); }

 private:
  Connection& connection_;
};

}  // namespace

// An empty result cannot tell a missing header from an empty value; CountHeader can.
std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (text::EqualsIgnoringAsciiCase(n, name)) return v;
  }
  return {};
}

int ReceivedRequest::CountHeader(const std::string& name) const {
  int count = 0;
  // The bool result adds 0 or 1.
  for (const auto& header : headers) count += text::EqualsIgnoringAsciiCase(header.first, name);
  return count;
}

// Content-Length is always computed from the body and "Connection: close" is always added. For
// example, {404, "Not Found", {{"Content-Type","text/plain"}}, "not found"} gives "HTTP/1.1 404
// Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot
// found".
std::string FormatResponse(const Response& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += response.body;
  return out;
}

TestHttpServer::TestHttpServer(Handler handler, const std::string& certificateFile,
                               const std::string& keyFile)
    : TestHttpServer(std::move(handler), StreamingHandler(), certificateFile, keyFile) {}

TestHttpServer::TestHttpServer(StreamingHandler handler)
    : TestHttpServer(Handler(), std::move(handler), "", "") {}

// The default handler captures `this` and answers from pages_, which `add` fills, possibly while
// requests are being served.
TestHttpServer::TestHttpServer()
    : TestHttpServer([this](const ReceivedRequest& request) { return AnswerFromPages(request); },
                     StreamingHandler(), "", "") {}

// Every failure path returns early with listenFd_ still -1, so ok() is false and no thread starts.
TestHttpServer::TestHttpServer(Handler handler, StreamingHandler streamingHandler,
                               const std::string& certificateFile, const std::string& keyFile)
    : handler_(std::move(handler)),
      streamingHandler_(std::move(streamingHandler)),
      tls_(!certificateFile.empty()) {
  if (tls_) {
    // OpenSSL writes to the socket with plain write(): a client that drops the connection (as
    // one refusing our certificate does) would end the whole test program with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      // SSL_CTX_free does nothing when given null, so this also covers a failed SSL_CTX_new.
      SSL_CTX_free(context);
      return;
    }
    tlsContext_ = context;
  }
  // The zeroed address leaves the port at 0, so bind takes a free port and getsockname reads back
  // which one.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    ::close(fd);
    return;
  }
  // listenFd_ is set only once the eventfd exists, so ok() implies both descriptors are valid.
  listenFd_ = fd;
  port_ = ntohs(address.sin_port);
  // The thread starts last because Run reads listenFd_ and stopFd_.
  thread_ = std::thread([this] { Run(); });
}

// Run must be joined before connections_ is walked, because Run appends to that list. Held-open
// sockets are closed only after every Serve thread has finished.
TestHttpServer::~TestHttpServer() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  for (std::thread& connection : connections_) connection.join();
  for (int fd : heldOpen_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

// Replaces any page already at `path`. It takes the lock because Serve threads read pages_ at the
// same time.
void TestHttpServer::add(const std::string& path, std::string body, std::string contentType) {
  std::lock_guard lock(mutex_);
  pages_[path] = {std::move(contentType), std::move(body)};
}

std::optional<std::string> TestHttpServer::AnswerFromPages(const ReceivedRequest& request) {
  // "/a.html?x=1" looks up "/a.html"; a target without '?' is used whole.
  std::string path = request.target.substr(0, request.target.find('?'));
  std::lock_guard lock(mutex_);
  auto it = pages_.find(path);
  if (it == pages_.end()) {
    return FormatResponse({404, "Not Found", {{"Content-Type", "text/plain"}}, "not found"});
  }
  return FormatResponse({200,
                         "OK",
                         {{"Content-Type", it->second.first}, {"Cache-Control", "no-store"}},
                         it->second.second});
}

std::string TestHttpServer::url(const std::string& pathAndQuery) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         pathAndQuery;
}

std::vector<ReceivedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The bytes are formatted once here, and each request gets a copy of them.
TestHttpServer::Handler TestHttpServer::Answer(Response response) {
  std::string raw = FormatResponse(response);
  return [raw](const ReceivedRequest&) { return std::optional<std::string>(raw); };
}

// The empty optional makes Serve park the socket in heldOpen_ until destruction.
TestHttpServer::Handler TestHttpServer::Silent() {
  return [](const ReceivedRequest&) { return std::optional<std::string>(); };
}

void TestHttpServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked before accept, so a connection still pending at stop is never accepted. A
    // failed accept just loops.
    if (fds[1].revents & POLLIN) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestHttpServer::Serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
    // The handshake blocks; a client that stalls in it is given up after a while.
    timeval wait = {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The 10-second receive timeout makes a blocking read inside SSL_accept fail instead of
    // hanging. On failure, this thread's OpenSSL error queue is cleared.
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
      if (ssl != nullptr) SSL_free(ssl);
      ERR_clear_error();
      ::close(fd);
      return;
    }
  }
  Connection connection(fd, ssl, stopFd_);
  ReceivedRequest request;
  // A request that cannot be parsed is neither recorded nor answered.
  if (!ReadRequest(connection, request)) {
    ::close(fd);
    return;
  }
  {
    // The request is recorded before the handler runs, so Requests() sees it even when the handler
    // is slow or never answers.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  // A streaming handler keeps the lock until it returns, so other connections wait for it before
  // their handlers run.
  std::unique_lock handlerLock(handlerMutex_);
  if (streamingHandler_) {
    ConnectionStream stream(connection);
    streamingHandler_(request, stream);
    ::close(fd);
    return;
  }
  std::optional<std::string> answer = handler_(request);
  // The lock is released before writing, so a slow client does not block other handlers.
  handlerLock.unlock();
  if (!answer) {
    std::lock_guard lock(mutex_);
    heldOpen_.push_back(fd);
    return;
  }
  connection.Write(*answer);
  // The TLS close_notify and then the TCP FIN tell the client that the answer is complete.
  connection.Shutdown();
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes: wait for its close.
  std::string rest;
  // Drains until the client closes, the server stops, a read fails, or 1 MiB (1048576 bytes) has
  // arrived. Closing a socket with unread input can send a reset that discards the answer at the
  // client.
  while (connection.Read(rest) && rest.size() < (1 << 20)) {
  }
  ::close(fd);
}

// Binds port 0 to learn a free port, then closes without listening. Returns 0 when the socket or
// bind fails.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

bool MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile,
                               const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses, int validFromDays,
                               int validToDays) {
  // An EC P-256 key. The certificate below is signed with this same key.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  bool ok = key != nullptr && certificate != nullptr;
  std::string names;
  for (const auto& n : dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  // The common name is the first DNS name, else the first IP address, else "test".
  std::string commonName =
      !dnsNames.empty() ? dnsNames[0] : (!ipAddresses.empty() ? ipAddresses[0] : "test");
  if (ok) {
    // A version value of 2 means X.509 v3, which is needed for the subjectAltName extension.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Offsets are in seconds; the default validFromDays of -1 starts validity 86400 seconds in the
    // past.
    X509_gmtime_adj(X509_getm_notBefore(certificate), 86400L * validFromDays);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400L * validToDays);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // Issuer equals subject, which makes the certificate self-signed.
    X509_set_issuer_name(certificate, subject);
    X509_set_pubkey(certificate, key);
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // With no names, no extension is added.
    X509_EXTENSION* san =
        names.empty() ? nullptr
                      : X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.c_str());
    if (san != nullptr) {
      X509_add_ext(certificate, san, -1);
      X509_EXTENSION_free(san);
    }
    ok = X509_sign(certificate, key, EVP_sha256()) > 0;
  }
  if (ok) {
    // Files are opened only after signing succeeds. The key is written without encryption, and
    // both files are closed whatever the outcome.
    FILE* c = std::fopen(certificateFile.c_str(), "w");
    FILE* k = std::fopen(keyFile.c_str(), "w");
    ok = c != nullptr && k != nullptr && PEM_write_X509(c, certificate) == 1 &&
         PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c != nullptr) std::fclose(c);
    if (k != nullptr) std::fclose(k);
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace dialora::testing
