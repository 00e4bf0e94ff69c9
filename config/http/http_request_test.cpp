/*
 * Exercises HttpRequest::Perform against a local TestHttpServer: each test starts a server with a
 * fixed, streamed or computed answer, runs Perform through Fetch, and checks both what Perform
 * returned and what the server recorded as received. The fixture clears the proxy and certificate
 * variables before each test and restores them afterwards, since Perform and libcurl read them
 * during the exchange, and gives each test a temporary folder for certificate files. Cases cover
 * header order and removal, paths sent as written, whole bodies, POST, failures that leave outputs
 * alone, size and time bounds, header recording, redirects, proxies and HTTPS verification.
 */
#include "config/http/http_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "testing/http_server.h"
#include "testing/temp_folder.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;
using testing::ReceivedRequest;
using testing::Response;
using testing::TestHttpServer;

// What one Perform gave.
struct Result {
  // Perform returns only 0 or -1, so 99 shows that no result was stored.
  int code = 99;
  std::string body;  // `length` bytes
  bool zeroAfterBody = false;
  bool outputsSet = false;
};

Result Fetch(HttpRequest& request, const std::string& url) {
  std::unique_ptr<char[]> body;
  // Sentinel: outputsSet is true only if Perform assigned `body` or changed `length`, which a
  // failure must not do.
  std::size_t length = 12345;
  Result r;
  r.code = request.Perform(url, body, length);
  r.outputsSet = body != nullptr || length != 12345;
  if (body) {
    r.body.assign(body.get(), length);
    // Reads the byte Perform allocates after the body; the buffer holds length + 1 bytes, so this
    // index is in range.
    r.zeroAfterBody = body[length] == '\0';
  }
  return r;
}

// Runs each test with the proxy and certificate variables cleared (restored afterwards), in a
// fresh temporary folder.
class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE",
                             "SSL_CERT_DIR"}) {
      const char* value = std::getenv(name);
      // nullopt records "was unset", so TearDown unsets the name instead of setting it to an empty
      // value.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      // Both spellings are cleared so a proxy or certificate setting from the shell cannot reach
      // the exchange under test.
      unsetenv(name);
    }
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  testing::TempFolder folder_;
  fs::path dir_;
};

TEST_F(HttpRequestTest, GetSendsTheQueryUnchangedAndRecordsTheAnswer) {
  // Two X-Twice lines test that the first occurrence wins; X-Pad's blanks test that values are not
  // trimmed.
  Response answer{200, "OK", {{"X-Twice", "first"}, {"X-Twice", "second"}, {"X-Pad", "  v  "}},
                  "hello"};
  TestHttpServer server(TestHttpServer::Answer(answer));
  ASSERT_TRUE(server.ok());
  HttpRequest request;
  // Given out of order; the map sorts them, so X-A must go out before X-B.
  request.requestHeaders = {{"X-B", "2"}, {"X-A", "1"}};
  // The query has "=" inside a value and an empty pair "&&", both of which must reach the server
  // unchanged.
  Result r = Fetch(request, server.url("/feed.xml?user=a&pass=b=c&&x"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.body, "hello");
  EXPECT_TRUE(r.zeroAfterBody);

  const std::vector<ReceivedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& got = requests[0];
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/feed.xml?user=a&pass=b=c&&x");
  EXPECT_EQ(got.version, "HTTP/1.1");
  EXPECT_EQ(got.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  // Searching for both lines as one run proves map order with nothing sent between them.
  EXPECT_NE(got.headerBlock.find("X-A: 1\r\nX-B: 2\r\n"), std::string::npos) << got.headerBlock;
  EXPECT_EQ(got.Header("Pragma"), "no-cache");
  // Accept is removed by the header list, Content-Type is added only for POST, and no User-Agent
  // or Authorization is set.
  for (const char* absent : {"Content-Type", "Accept", "User-Agent", "Authorization"}) {
    EXPECT_EQ(got.CountHeader(absent), 0) << absent;
  }
  EXPECT_TRUE(got.body.empty());

  // The blank after the colon stays; the first of two equal names wins; no status line.
  EXPECT_EQ(request.responseHeaders.at("Content-Length"), " 5");
  EXPECT_EQ(request.responseHeaders.at("X-Twice"), " first");
  EXPECT_EQ(request.responseHeaders.at("X-Pad"), "   v  ");
  EXPECT_EQ(request.responseHeaders.at("Connection"), " close");
  // Four entries: the status line has no colon and is skipped, the second X-Twice is dropped, and
  // the server adds Content-Length and Connection.
  EXPECT_EQ(request.responseHeaders.size(), 4u);
}

// Dot segments are the server's to read: the path goes out as it was written.
TEST_F(HttpRequestTest, PathIsSentAsWritten) {
  TestHttpServer server(TestHttpServer::Answer({200, "OK", {}, "ok"}));
  ASSERT_TRUE(server.ok());
  // Dot segments, a double slash, dots in the query and percent-encoded dots in both cases; none
  // may be resolved or decoded.
  const char* paths[] = {"/a/./b/../c", "/../x", "/a/..", "/a//b/.?q=./../", "/%2e%2E/p"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    HttpRequest request;
    ASSERT_EQ(Fetch(request, server.url(path)).code, 0);
    // One server serves every path, so back() is this iteration's request.
    EXPECT_EQ(server.Requests().back().target, path);
  }
}

TEST_F(HttpRequestTest, BodiesAreReturnedWhole) {
  // 300000 bytes arrive over several write callbacks, so AppendBody must append rather than
  // replace.
  const std::string big(300000, 'b');
  const struct {
    const char* name;
    Response response;
  } cases[] = {
      {"empty body", {200, "OK", {}, ""}},
      {"zero bytes inside", {200, "OK", {}, std::string("a\0b\0\0c\0", 7)}},
      {"larger than one read", {200, "OK", {}, big}},
      {"404 page is a success", {404, "Not Found", {}, "<html>gone</html>"}},
      {"500 page is a success", {500, "Internal Server Error", {}, "oops"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(TestHttpServer::Answer(c.response));
    ASSERT_TRUE(server.ok());
    HttpRequest request;
    Result r = Fetch(request, server.url("/x"));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.body, c.response.body);
    // Holds for the empty body too: the buffer is then one zero byte.
    EXPECT_TRUE(r.zeroAfterBody);
  }
}

TEST_F(HttpRequestTest, PostSendsTheFormWithExactlyOneHeaderLine) {
  TestHttpServer server(TestHttpServer::Answer({200, "OK", {}, "done"}));
  ASSERT_TRUE(server.ok());
  HttpRequest request;
  request.formData = "a=1&b=2";
  Result r = Fetch(request, server.url("/api"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.body, "done");
  const std::vector<ReceivedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, "a=1&b=2");
  EXPECT_EQ(got.CountHeader("Content-Type"), 1);
  EXPECT_NE(got.headerBlock.find("Content-Type: application/x-www-form-urlencoded\r\n"),
            std::string::npos);
  // 7 is the length of "a=1&b=2".
  EXPECT_EQ(got.Header("Content-Length"), "7");
  EXPECT_EQ(got.CountHeader("Expect"), 0);
  // The added entry stays for later exchanges; a caller's own Content-Type is kept.
  EXPECT_EQ(request.requestHeaders,
            (std::map<std::string, std::string>{
                {"Content-Type", "application/x-www-form-urlencoded"}}));
  HttpRequest xml;
  xml.formData = std::string(5000, 'x');  // large enough that curl would otherwise send Expect
  // Perform's emplace of the form Content-Type does nothing when the key exists, so only
  // "text/xml" is sent.
  xml.requestHeaders["Content-Type"] = "text/xml";
  ASSERT_EQ(Fetch(xml, server.url("/api")).code, 0);
  ASSERT_EQ(server.Requests().size(), 2u);
  const ReceivedRequest second = server.Requests()[1];
  EXPECT_EQ(second.CountHeader("Content-Type"), 1);
  EXPECT_EQ(second.Header("Content-Type"), "text/xml");
  EXPECT_EQ(second.CountHeader("Expect"), 0);
  EXPECT_EQ(second.body, xml.formData);
}

TEST_F(HttpRequestTest, FailuresLeaveTheOutputsAlone) {
  TestHttpServer silent(TestHttpServer::Silent());
  ASSERT_TRUE(silent.ok());
  TestHttpServer server(TestHttpServer::Answer({200, "OK", {}, "ok"}));
  ASSERT_TRUE(server.ok());
  // Points at the answering server, so any over-long URL not refused before sending would show up
  // in its requests.
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::pair<const char*, std::string> cases[] = {
      {"accepts and never answers", silent.url("/")},
      {"closed port", "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/"},
      {"empty", ""},
      {"no scheme", "127.0.0.1/x"},
      {"other scheme", "ftp://127.0.0.1/x"},
      {"path over 1023", base + "/" + std::string(1023, 'p')},
      {"query makes the path over 1023", base + "/p?" + std::string(1021, 'q')},
      {"host over 1023", "http://" + std::string(1024, 'h') + "/"},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    HttpRequest request;
    // With less than one byte a second for 1 second ending the exchange, the silent server fails
    // after about a second.
    request.receiveTimeoutSeconds = 1;
    // No response began in any case, so responseHeaders must keep this entry.
    request.responseHeaders["Kept"] = "yes";
    Result r = Fetch(request, url);
    EXPECT_EQ(r.code, -1);
    EXPECT_FALSE(r.outputsSet);
    EXPECT_EQ(request.responseHeaders.count("Kept"), 1u);
  }
  // The silent server accepted and read one request; its failure comes from the receive time-out.
  EXPECT_EQ(silent.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests().empty());  // the over-long paths were never sent
  // Exactly 1023 characters of path with query is allowed.
  HttpRequest request;
  // 2 + 1 + 1020 = 1023, the largest path with query allowed.
  EXPECT_EQ(Fetch(request, base + "/p?" + std::string(1020, 'q')).code, 0);
}

// An answer that never ends or barely moves is the ordinary failure, not a runaway allocation or
// an endless wait.
TEST_F(HttpRequestTest, BodySizeAndTotalTimeAreBounded) {
  using testing::AnswerStream;
  // The blank line ending the head is left out so each answer can add headers first.
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  auto endless = [head](const std::string& extraHeaders) {
    return [=](const ReceivedRequest&, AnswerStream& out) {
      const std::string chunk(64 * 1024, 'e');
      // Write returns false once the client has closed, which ends the loop after Perform gives
      // up.
      if (!out.Write(head + extraHeaders + "\r\n")) return;
      while (out.Write(chunk)) {
      }
    };
  };
  auto fixed = [head](std::size_t size, bool announced) {
    return [=](const ReceivedRequest&, AnswerStream& out) {
      // Without Content-Length and with "Connection: close", the body ends when the server closes.
      std::string length = announced ? "Content-Length: " + std::to_string(size) + "\r\n" : "";
      out.Write(head + length + "\r\n" + std::string(size, 'f'));
    };
  };
  auto trickle = [head](const ReceivedRequest&, AnswerStream& out) {
    if (!out.Write(head + "\r\n")) return;
    // About ten bytes a second stays above the one-byte-a-second limit, so only the 1-second total
    // time-out can end it.
    while (out.Write("t") && out.Pause(100)) {
    }
  };
  const std::size_t kDefault = HttpRequest::kDefaultMaxBodyBytes;
  struct Case {
    const char* name;
    TestHttpServer::StreamingHandler answer;
    std::size_t maxBodyBytes;
    // Cases other than the trickle use 600 seconds, so only the body limit can end them.
    long totalTimeoutSeconds;
    int expected;
  } cases[] = {
      {"endless body", endless(""), kDefault, 600, -1},
      {"announced over the limit", endless("Content-Length: " + std::to_string(kDefault + 1) + "\r\n"),
       kDefault, 600, -1},
      {"exactly the limit", fixed(1000, true), 1000, 600, 0},
      {"exactly the limit, unannounced", fixed(1000, false), 1000, 600, 0},
      {"one byte over, unannounced", fixed(1001, false), 1000, 600, -1},
      {"one byte over, announced", fixed(1001, true), 1000, 600, -1},
      {"a byte every 100 ms", trickle, kDefault, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(c.answer);
    ASSERT_TRUE(server.ok());
    HttpRequest request;
    // An announced size over the limit is refused by CURLOPT_MAXFILESIZE_LARGE; an unannounced one
    // fails when AppendBody returns 0.
    request.maxBodyBytes = c.maxBodyBytes;
    request.totalTimeoutSeconds = c.totalTimeoutSeconds;
    Result r = Fetch(request, server.url("/"));
    EXPECT_EQ(r.code, c.expected);
    if (c.expected == 0) {
      // Every succeeding case sends exactly maxBodyBytes bytes of 'f'.
      EXPECT_EQ(r.body, std::string(c.maxBodyBytes, 'f'));
    } else {
      EXPECT_FALSE(r.outputsSet);
    }
  }
}

TEST_F(HttpRequestTest, OverlongHeadersAreNotRecordedButTheBodyIs) {
  // 2100 bytes of value put the raw header text over 2048, so no headers are parsed.
  TestHttpServer server(TestHttpServer::Answer({200, "OK", {{"X-Big", std::string(2100, 'h')}},
                                                "body"}));
  ASSERT_TRUE(server.ok());
  HttpRequest request;
  // A response began, so the old entry is cleared even though nothing new is recorded.
  request.responseHeaders["Old"] = "gone";
  Result r = Fetch(request, server.url("/"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.body, "body");
  EXPECT_TRUE(request.responseHeaders.empty());
}

TEST_F(HttpRequestTest, RedirectsAreFollowedAndTheLastHeadersKept) {
  TestHttpServer server([](const ReceivedRequest& request) -> std::optional<std::string> {
    if (request.target == "/old") {
      return testing::FormatResponse(
          {302, "Found", {{"Location", "/new"}, {"X-Hop", "old"}}, "moved"});
    }
    return testing::FormatResponse({200, "OK", {{"X-Final", "1"}}, "new place"});
  });
  ASSERT_TRUE(server.ok());
  HttpRequest request;
  Result r = Fetch(request, server.url("/old"));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.body, "new place");
  // AppendHeader clears the text at the next "HTTP/" status line, so the 302's headers are gone.
  EXPECT_EQ(request.responseHeaders.count("X-Hop"), 0u);
  EXPECT_EQ(request.responseHeaders.at("X-Final"), " 1");
  // The same object serves a second exchange, with only that exchange's headers.
  ASSERT_EQ(Fetch(request, server.url("/other")).code, 0);
  // " 9" is the length of "new place"; it comes from the second exchange's own headers.
  EXPECT_EQ(request.responseHeaders.at("Content-Length"), " 9");
  // /old, /new from the redirect, then /other.
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(HttpRequestTest, ProxyFromTheEnvironment) {
  TestHttpServer proxy(TestHttpServer::Answer({200, "OK", {}, "<feed/>"}));
  ASSERT_TRUE(proxy.ok());
  setenv("http_proxy", proxy.url("").c_str(), 1);
  HttpRequest request;
  // A host under ".invalid" does not resolve, so success shows the request went through the proxy.
  Result r = Fetch(request, "http://updates.example.invalid/feed.xml?v=1");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.body, "<feed/>");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Through a proxy the request target is the whole URL, not only the path.
  EXPECT_EQ(proxy.Requests()[0].target, "http://updates.example.invalid/feed.xml?v=1");
}

// HTTPS with a certificate made here: refused until the test trusts it; a trusted certificate
// for another name or out of its dates is refused too.
TEST_F(HttpRequestTest, HttpsVerifiesTheCertificate) {
  struct Case {
    const char* name;
    std::vector<std::string> dns, ips;
    int from, to;
    bool trusted;
    int expected;
  } cases[] = {
      {"not trusted", {}, {"127.0.0.1"}, -1, 30, false, -1},
      {"trusted", {}, {"127.0.0.1"}, -1, 30, true, 0},
      {"trusted, other host name", {"other.example"}, {}, -1, 30, true, -1},
      {"trusted, expired", {}, {"127.0.0.1"}, -30, -1, true, -1},
      {"trusted, not yet valid", {}, {"127.0.0.1"}, 2, 30, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file names serve every case and are written anew each time.
    std::string cert = dir_ / "cert.pem", key = dir_ / "key.pem";
    ASSERT_TRUE(testing::MakeSelfSignedCertificate(cert, key, c.dns, c.ips, c.from, c.to));
    TestHttpServer server(TestHttpServer::Answer({200, "OK", {}, "secret"}), cert, key);
    ASSERT_TRUE(server.ok());
    // Perform reads SSL_CERT_FILE on each call, so setting it here changes which certificates are
    // trusted.
    if (c.trusted) setenv("SSL_CERT_FILE", cert.c_str(), 1); else unsetenv("SSL_CERT_FILE");
    HttpRequest request;
    Result r = Fetch(request, server.url("/call?x=1"));
    EXPECT_EQ(r.code, c.expected);
    // A refused handshake sends no request, so the server records none.
    EXPECT_EQ(server.Requests().size(), c.expected == 0 ? 1u : 0u);
    if (c.expected == 0) {
      EXPECT_EQ(r.body, "secret");
    }
  }
}

}  // namespace
}  // namespace dialora
