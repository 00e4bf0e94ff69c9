#include "config/http/http_request.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "text/ascii.h"

namespace dialora {
namespace {

constexpr std::size_t kMaxUrlPart = 1023;        // longest host, and longest path with query
constexpr std::size_t kHeaderBufferSize = 2048;  // raw headers are kept only when they fit
constexpr long kMaxRedirects = 10;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
  void operator()(curl_slist* h) const { curl_slist_free_all(h); }
  void operator()(char* s) const { curl_free(s); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

bool HasHeader(const std::map<std::string, std::string>& headers, std::string_view name) {
  for (const auto& entry : headers) {
    if (text::EqualsIgnoringAsciiCase(entry.first, name)) return true;
  }
  return false;
}

std::string UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  CurlPtr<char> owned(text);
  return text;
}

// Splits `url` into its parts and checks them: http or https, host and path with query within
// their limits. The user name and password are dropped: the connection carries none.
CurlPtr<CURLU> SplitUrl(const std::string& url) {
  std::string escaped;
  for (char c : url) {
    if (c == ' ') escaped += "%20"; else escaped += c;
  }
  CurlPtr<CURLU> parts(curl_url());
  // Dot segments ("/./", "/../") stay in the path: they are the server's to read.
  if (!parts ||
      curl_url_set(parts.get(), CURLUPART_URL, escaped.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return nullptr;
  }
  std::string scheme = UrlPart(parts.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return nullptr;
  std::string host = UrlPart(parts.get(), CURLUPART_HOST);
  std::string path = UrlPart(parts.get(), CURLUPART_PATH);
  char* query = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_QUERY, &query, 0) == CURLUE_OK && query != nullptr) {
    path += '?';
    path += query;
    curl_free(query);
  }
  if (host.empty() || host.size() > kMaxUrlPart || path.size() > kMaxUrlPart) return nullptr;
  curl_url_set(parts.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parts.get(), CURLUPART_PASSWORD, nullptr, 0);
  return parts;
}

// The request headers as libcurl takes them: the caller's entries in map order, then the removal
// of libcurl's own "Accept" and "Expect" (the request names no accepted types and sends its body
// at once) and the no-cache pragma, each unless the caller gave that header.
CurlPtr<curl_slist> HeaderList(const std::map<std::string, std::string>& headers, bool& ok) {
  curl_slist* list = nullptr;
  ok = true;
  auto append = [&](const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) ok = false; else list = longer;
  };
  for (const auto& [name, value] : headers) {
    // libcurl reads "Name:" as "remove the header"; "Name;" sends it with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!HasHeader(headers, "Accept")) append("Accept:");
  if (!HasHeader(headers, "Expect")) append("Expect:");
  if (!HasHeader(headers, "Pragma")) append("Pragma: no-cache");
  return CurlPtr<curl_slist>(list);
}

// The body received so far and the most it may grow to.
struct BodySink {
  std::string bytes;
  std::size_t limit = 0;
};

// Returning less than was given makes libcurl end the exchange with an error.
size_t AppendBody(char* data, size_t size, size_t count, void* sink) {
  auto* body = static_cast<BodySink*>(sink);
  const std::size_t n = size * count;
  if (n > body->limit - body->bytes.size()) return 0;
  body->bytes.append(data, n);
  return n;
}

// Keeps the raw header text of the last response (a redirect or an interim "100 Continue" starts
// a new one), each line ending in CR LF.
size_t AppendHeader(char* data, size_t size, size_t count, void* raw) {
  auto* text = static_cast<std::string*>(raw);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) text->clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  text->append(line);
  text->append("\r\n");
  return size * count;
}

// Splits raw header text into name and value pairs: each line ends at a CR LF (text after the
// last one is not used); the name is the text before the first ":" and the value the text after
// it, unchanged; lines without ":" are skipped; the first occurrence of a name wins.
void ParseHeaders(std::string_view raw, std::map<std::string, std::string>& headers) {
  for (std::size_t end = raw.find("\r\n"); end != std::string_view::npos; end = raw.find("\r\n")) {
    std::string_view line = raw.substr(0, end);
    raw.remove_prefix(end + 2);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      headers.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
  }
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

int HttpRequest::Perform(const std::string& url, std::unique_ptr<char[]>& body,
                         std::size_t& length) {
  const bool post = !formData.empty();
  if (post) requestHeaders.emplace("Content-Type", "application/x-www-form-urlencoded");
  bool headersOk = false;
  CurlPtr<curl_slist> headers = HeaderList(requestHeaders, headersOk);
  if (!headersOk) return -1;

  CurlPtr<CURLU> parts = SplitUrl(url);
  if (!parts) return -1;
  GlobalInit();
  CurlPtr<CURL> curl(curl_easy_init());
  if (!curl) return -1;

  BodySink received;
  received.limit = maxBodyBytes;
  std::string rawHeaders;
  CURL* h = curl.get();
  bool set = curl_easy_setopt(h, CURLOPT_CURLU, parts.get()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds) == CURLE_OK &&
             // Receive time-out: give up when less than one byte a second arrives for that long.
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, receiveTimeoutSeconds) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT, totalTimeoutSeconds) == CURLE_OK &&
             // A body announced as too large is refused before any of it is read.
             curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                              static_cast<curl_off_t>(maxBodyBytes)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &received) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, AppendHeader) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERDATA, &rawHeaders) == CURLE_OK;
  // Trusted certificates: the system store, unless the environment names others the way OpenSSL
  // and the curl tool read it.
  if (const char* file = std::getenv("SSL_CERT_FILE"); set && file != nullptr && *file != '\0') {
    set = curl_easy_setopt(h, CURLOPT_CAINFO, file) == CURLE_OK;
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); set && dir != nullptr && *dir != '\0') {
    set = curl_easy_setopt(h, CURLOPT_CAPATH, dir) == CURLE_OK;
  }
  if (post) {
    set = set && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(formData.size())) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_POSTFIELDS, formData.data()) == CURLE_OK;
  } else {
    set = set && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!set) return -1;
  CURLcode result = curl_easy_perform(h);
  if (!rawHeaders.empty()) {  // a response began: its headers are recorded even if the body fails
    responseHeaders.clear();
    // The text must fit with its terminating zero, as in a 2048-byte buffer.
    if (rawHeaders.size() < kHeaderBufferSize) ParseHeaders(rawHeaders, responseHeaders);
  }
  if (result != CURLE_OK) return -1;

  auto buffer = std::make_unique<char[]>(received.bytes.size() + 1);  // zero-filled
  std::memcpy(buffer.get(), received.bytes.data(), received.bytes.size());
  body = std::move(buffer);
  length = received.bytes.size();
  return 0;
}

}  // namespace dialora
