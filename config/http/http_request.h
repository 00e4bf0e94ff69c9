// One HTTP or HTTPS exchange returning the whole response body (libcurl).
//
// Threads: one object is used by one thread at a time; separate objects may run on separate
// threads at once. `Perform` blocks for the whole exchange.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace dialora {

class HttpRequest {
 public:
  // Time-outs of an exchange (libcurl's defaults would wait forever for a silent server).
  static constexpr long kDefaultConnectTimeoutSeconds = 30;  // TCP and TLS connection set-up
  static constexpr long kDefaultReceiveTimeoutSeconds = 60;  // nothing received for this long
  // The whole exchange: room for a slow connection set-up and a server that is slow to start its
  // answer, yet a server trickling bytes cannot hold the caller (the settings program's Test
  // waits on it) for ever.
  static constexpr long kDefaultTotalTimeoutSeconds = 120;
  // Largest body accepted: the answers this system reads (the update feed, the connection
  // test's answer) are a few kilobytes, so 4 MB is ample yet bounds the memory an endless or
  // huge answer can take.
  static constexpr std::size_t kDefaultMaxBodyBytes = 4u << 20;

  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Performs one exchange with `url` ("http://" or "https://" address, blanks sent as "%20",
  // the path sent as written, "." and ".." segments included;
  // host and path with its query at most 1023 characters each; no user name or password): GET when `formData` is empty, otherwise POST of
  // `formData` (adding "Content-Type: application/x-www-form-urlencoded" to `requestHeaders`
  // unless an entry "Content-Type" is there). Sends `requestHeaders` in map order. The HTTP status
  // is not examined: an error page is a successful body. HTTPS verifies the certificate chain,
  // the host name and the dates (trusted certificates: the system store, or $SSL_CERT_FILE /
  // $SSL_CERT_DIR when set); proxies come from the environment (http_proxy, https_proxy,
  // all_proxy, no_proxy) as curl reads them; redirects are followed.
  // On success returns 0, `body` holds the body bytes followed by one zero byte and `length`
  // counts the body bytes without that zero byte; `responseHeaders` holds the response headers
  // (only when their raw text fits in 2048 bytes; first occurrence of a name wins; the value is
  // the text after the colon, unchanged). On failure returns -1 and leaves `body` and `length`
  // unchanged; a body over `maxBodyBytes` and an exchange over `totalTimeoutSeconds` are
  // failures too.
  int Perform(const std::string& url, std::unique_ptr<char[]>& body, std::size_t& length);

  std::map<std::string, std::string> requestHeaders;   // sent in map order, "Name: value"
  std::string formData;                                // request body; POST when not empty
  std::map<std::string, std::string> responseHeaders;  // of the last exchange
  long connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
  long receiveTimeoutSeconds = kDefaultReceiveTimeoutSeconds;
  long totalTimeoutSeconds = kDefaultTotalTimeoutSeconds;
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
};

}  // namespace dialora
