/*
 * Launches the browser through ChromiumProcess and speaks the DevTools protocol over its pipes.
 * The I/O thread reads the message pipe, splits it at NUL bytes and passes each message to
 * handleMessage. Answers are matched by id to the handlers that send() registered in pending_.
 * Events go either to a page session's Route or to the browser handler, and are always posted to
 * an executor. All shared tables sit under mutex_, and writes are serialised by writeMutex_.
 * handleClosed fails every pending command exactly once. close() stops the process, closes the
 * reader and joins the I/O thread.
 */
#include "platform/browser/devtools_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include <boost/asio/post.hpp>

#include "platform/browser/protocol_json.h"

namespace dialora {
namespace {

// Counts only the unfinished tail left after splitting, so a single message without a NUL beyond
// 512 MiB ends the link.
constexpr std::size_t kMaxMessageBytes = 512u << 20;  // a message beyond this ends the link
// Events past this count for a session that has no handler are dropped without notice.
constexpr std::size_t kMaxEarlyEvents = 100000;        // events kept for a page without owner

CallResult failure(std::string why) {
  CallResult r;
  r.error = std::move(why);
  return r;
}

}  // namespace

std::unique_ptr<DevToolsClient> DevToolsClient::launch(const ChromiumOptions& options,
                                                       std::string* error) {
  std::unique_ptr<ChromiumProcess> process = ChromiumProcess::start(options, error);
  if (!process) return nullptr;
  std::unique_ptr<DevToolsClient> client(new DevToolsClient(std::move(process)));
  // Set before the I/O thread exists, so the reader sees it without any atomic access.
  client->answersDialogs_ = options.headless;
  // Must come before the first call(): nothing reads answers until the reader runs.
  client->startReading();
  // The first answer proves the pipe works (and that the browser started at all).
  CallResult version = client->call("Browser.getVersion");
  if (!version.ok) {
    *error = "the browser did not answer on its pipe: " + version.error;
    // Dropping the client here runs its destructor, which stops the browser.
    return nullptr;
  }
  return client;
}

DevToolsClient::DevToolsClient(std::unique_ptr<ChromiumProcess> process)
    : process_(std::move(process)), reader_(io_) {}

DevToolsClient::~DevToolsClient() {
  close();
  if (ioThread_.joinable()) ioThread_.join();
}

void DevToolsClient::startReading() {
  // The fd now belongs to reader_, so ChromiumProcess will not close it a second time.
  reader_.assign(process_->releaseMessageFd());
  // Queued before io_.run() starts; with no work queued, run() would return at once and the thread
  // would end.
  readMore();
  ioThread_ = std::thread([this] { io_.run(); });
}

void DevToolsClient::readMore() {
  reader_.async_read_some(
      boost::asio::buffer(chunk_, sizeof chunk_),
      [this](const boost::system::error_code& ec, std::size_t n) {
        if (ec) {
          handleClosed();
          return;
        }
        // Bytes already in the buffer held no NUL, so only the new chunk is searched. Example:
        // "ab" is kept and "c\0d" arrives; scanFrom is 2, the NUL is found at 3, "abc" is handled,
        // begin becomes 4, and "d" is kept for the next read.
        std::size_t scanFrom = readBuffer_.size();
        readBuffer_.append(chunk_, n);
        std::size_t begin = 0;
        for (std::size_t nul = readBuffer_.find('\0', scanFrom); nul != std::string::npos;
             nul = readBuffer_.find('\0', begin)) {
          handleMessage(std::string_view(readBuffer_).substr(begin, nul - begin));
          begin = nul + 1;
        }
        readBuffer_.erase(0, begin);
        if (readBuffer_.size() > kMaxMessageBytes) {
          handleClosed();
          return;
        }
        readMore();
      });
}

void DevToolsClient::handleMessage(std::string_view text) {
  std::optional<nlohmann::json> message = parseProtocolMessage(text);
  if (!message || !message->is_object()) return;  // nothing to match it with
  // A message with an unsigned id is an answer. The loop raises largestAnswer_ to this size. On
  // failure, compare_exchange_weak reloads seen, and the loop stops once seen is at least this
  // size.
  if (auto id = message->find("id"); id != message->end() && id->is_number_unsigned()) {
    for (std::uint64_t seen = largestAnswer_.load(); text.size() > seen &&
         !largestAnswer_.compare_exchange_weak(seen, text.size());) {
    }
    AnswerHandler done;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id->get<std::uint64_t>());
      // call() removes its entry when it times out, so a late answer ends here.
      if (it == pending_.end()) return;  // its caller gave up waiting
      done = std::move(it->second);
      pending_.erase(it);
    }
    CallResult r;
    if (auto error = message->find("error"); error != message->end()) {
      r.error = error->value("message", std::string("error"));
    } else {
      r.ok = true;
      r.result = message->value("result", nlohmann::json::object());
    }
    // Runs outside mutex_, so the handler may send again; send() takes mutex_ itself.
    done(std::move(r));
    return;
  }
  if (auto method = message->find("method"); method != message->end() && method->is_string()) {
    DevToolsEvent event;
    event.method = method->get<std::string>();
    event.params = message->value("params", nlohmann::json::object());
    event.sessionId = message->value("sessionId", std::string());
    handleEvent(std::move(event));
  }
}

void DevToolsClient::deliver(Route& route, DevToolsEvent event) {
  if (route.hasHandler) {
    // The handler is copied into the posted task, so clearing the route later does not stop tasks
    // that are already queued.
    boost::asio::post(route.executor,
                      [handler = route.handler, event = std::move(event)] { handler(event); });
  } else if (route.early.size() < kMaxEarlyEvents) {
    route.early.push_back(std::move(event));
  }
}

void DevToolsClient::handleEvent(DevToolsEvent event) {
  // Answered here, on the reader's thread: the tab's own thread may be waiting for a call that
  // the open dialog holds up.
  if (answersDialogs_ && event.method == "Page.javascriptDialogOpening" && !event.sessionId.empty())
    send("Page.handleJavaScriptDialog", {{"accept", false}}, event.sessionId, [](CallResult) {});
  std::unique_lock lock(mutex_);
  if (!event.sessionId.empty()) {
    auto it = sessions_.find(event.sessionId);
    if (it != sessions_.end()) deliver(it->second, std::move(event));
    // Covers unknown sessions as well: their events are dropped.
    return;  // events of targets we let go
  }

  if (event.method == "Target.attachedToTarget") {
    const nlohmann::json& info = event.params.value("targetInfo", nlohmann::json::object());
    PageTarget page;
    page.sessionId = event.params.value("sessionId", std::string());
    page.targetId = info.value("targetId", std::string());
    page.url = info.value("url", std::string());
    page.waitingForDebugger = event.params.value("waitingForDebugger", false);
    if (info.value("type", std::string()) != "page") {
      // Released because send() below takes mutex_.
      lock.unlock();
      // Not a tab (the browser's own UI, a worker, ...): let it run and let it go.
      auto ignore = [](CallResult) {};
      if (page.waitingForDebugger) send("Runtime.runIfWaitingForDebugger", {}, page.sessionId, ignore);
      send("Target.detachFromTarget", {{"sessionId", page.sessionId}}, {}, ignore);
      return;
    }
    // An empty Route is created, so events that arrive before setSessionHandler are buffered in
    // early.
    sessions_[page.sessionId];
    if (watchingPages_)
      boost::asio::post(pageExecutor_, [onPage = onPage_, page] { onPage(page); });
  } else if (event.method == "Target.detachedFromTarget") {
    auto it = sessions_.find(event.params.value("sessionId", std::string()));
    if (it != sessions_.end()) {
      // The session's handler receives the detach event tagged with its own session. The route is
      // then erased, so later events of that session are dropped.
      DevToolsEvent ended = event;
      ended.sessionId = it->first;
      deliver(it->second, std::move(ended));
      sessions_.erase(it);
    }
  }
  // Every event without a session reaches this handler, including attach and detach events.
  if (hasBrowserHandler_)
    boost::asio::post(browserExecutor_,
                      [handler = browserHandler_, event = std::move(event)] { handler(event); });
}

void DevToolsClient::handleClosed() {
  std::map<std::uint64_t, AnswerHandler> failed;
  std::vector<std::pair<Executor, std::function<void()>>> closedHandlers;
  {
    std::lock_guard lock(mutex_);
    // exchange under the lock makes the reader and close() run the rest only once. The tables are
    // swapped out so their handlers run without the lock.
    if (closed_.exchange(true)) return;
    failed.swap(pending_);
    closedHandlers.swap(closedHandlers_);
  }
  for (auto& [id, done] : failed) done(failure("the browser closed the connection"));
  for (auto& [executor, handler] : closedHandlers) boost::asio::post(executor, handler);
  boost::system::error_code ignored;
  reader_.close(ignored);
}

std::uint64_t DevToolsClient::send(const std::string& method, const nlohmann::json& params,
                                   const std::string& sessionId, AnswerHandler done) {
  // Ids start at 1, so 0 can mean "not sent".
  std::uint64_t id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  // A params argument written as {} is a JSON null; the protocol gets an empty object instead.
  if (params.is_null()) message["params"] = nlohmann::json::object();
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  std::string text = serializeProtocolMessage(message);
  // The NUL frames the message for the browser.
  text.push_back('\0');
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      done(failure("the browser is not connected"));
      return 0;
    }
    // Registered before writing: the answer may come before write() returns.
    pending_.emplace(id, std::move(done));
  }
  bool written = true;
  int writeError = 0;
  {
    // A separate lock keeps concurrent messages from interleaving on the pipe without blocking the
    // reader's use of mutex_. Partial writes are looped until the whole text is written.
    std::lock_guard lock(writeMutex_);
    std::size_t off = 0;
    while (off < text.size()) {
      ssize_t n = ::write(process_->commandFd(), text.data() + off, text.size() - off);
      if (n < 0 && errno == EINTR) continue;
      // With SIGPIPE ignored by ChromiumProcess::start, a gone browser shows up here as an error
      // rather than a signal.
      if (n <= 0) {
        written = false;
        writeError = errno;
        break;
      }
      off += static_cast<std::size_t>(n);
    }
  }
  // Counted even when the write failed.
  ++commandsSent_;
  if (written) return id;
  AnswerHandler unsent;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    // handleClosed may have taken and failed the handler between the two locks.
    if (it == pending_.end()) return 0;  // already failed by the closing reader
    unsent = std::move(it->second);
    pending_.erase(it);
  }
  unsent(failure(std::string("cannot write to the browser: ") + std::strerror(writeError)));
  return 0;
}

CallResult DevToolsClient::call(const std::string& method, const nlohmann::json& params,
                                const std::string& sessionId) {
  // Shared so the handler can still set the value safely after this call has timed out and
  // returned.
  auto promise = std::make_shared<std::promise<CallResult>>();
  std::future<CallResult> answer = promise->get_future();
  std::uint64_t id =
      send(method, params, sessionId, [promise](CallResult r) { promise->set_value(std::move(r)); });
  // When send() fails it has already set the value, so the future is ready at once.
  if (answer.wait_for(std::chrono::milliseconds(callTimeoutMs_.load())) ==
      std::future_status::ready)
    return answer.get();
  // A browser that is alive but never answers: give up on this call; a late answer then matches
  // nothing and is dropped.
  std::lock_guard lock(mutex_);
  // With id 0 this erases nothing.
  pending_.erase(id);
  return failure("no answer from the browser for " + method);
}

void DevToolsClient::callAsync(const std::string& method, const nlohmann::json& params,
                               const std::string& sessionId, Executor executor,
                               AnswerHandler done) {
  send(method, params, sessionId, [executor, done = std::move(done)](CallResult r) {
    // Posting means `done` never runs on the I/O thread or under mutex_.
    boost::asio::post(executor, [done, r = std::move(r)]() mutable { done(std::move(r)); });
  });
}

void DevToolsClient::post(const std::string& method, const nlohmann::json& params,
                          const std::string& sessionId) {
  ++commandsPosted_;
  send(method, params, sessionId, [](CallResult) {});
}

bool DevToolsClient::watchPages(Executor executor,
                                std::function<void(const PageTarget&)> onPage) {
  {
    std::lock_guard lock(mutex_);
    watchingPages_ = true;
    // Stored before auto-attach starts, so pages attached during the calls below are reported.
    pageExecutor_ = executor;
    onPage_ = std::move(onPage);
  }
  CallResult discover = call("Target.setDiscoverTargets", {{"discover", true}});
  // With flatten, session messages carry a sessionId on this same pipe; waitForDebuggerOnStart
  // keeps new targets paused until they are released.
  CallResult attach = call("Target.setAutoAttach", {{"autoAttach", true},
                                                    {"waitForDebuggerOnStart", true},
                                                    {"flatten", true}});
  return discover.ok && attach.ok;
}

void DevToolsClient::setSessionHandler(const std::string& sessionId, Executor executor,
                                       EventHandler handler) {
  std::lock_guard lock(mutex_);
  Route& route = sessions_[sessionId];
  route.hasHandler = true;
  route.executor = executor;
  route.handler = std::move(handler);
  // Runs under mutex_, so the buffered events are posted in order and ahead of any event the
  // reader delivers later.
  while (!route.early.empty()) {
    DevToolsEvent event = std::move(route.early.front());
    route.early.pop_front();
    deliver(route, std::move(event));
  }
}

void DevToolsClient::clearSessionHandler(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(sessionId);
  if (it != sessions_.end()) {
    // The route is kept: later events of this session are buffered in early again, up to
    // kMaxEarlyEvents.
    it->second.hasHandler = false;
    it->second.handler = nullptr;
  }
}

void DevToolsClient::setBrowserHandler(Executor executor, EventHandler handler) {
  std::lock_guard lock(mutex_);
  hasBrowserHandler_ = true;
  browserExecutor_ = executor;
  browserHandler_ = std::move(handler);
}

void DevToolsClient::setClosedHandler(Executor executor, std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    // Checked under mutex_, so the handler is either queued before handleClosed swaps the list or
    // posted here. It is never lost.
    if (!closed_) {
      closedHandlers_.emplace_back(executor, std::move(handler));
      return;
    }
  }
  boost::asio::post(executor, std::move(handler));
}

void DevToolsClient::close(std::chrono::milliseconds grace) {
  if (closing_.exchange(true)) return;
  // Not waited for; stop() below gives the browser `grace` to end.
  if (connected()) send("Browser.close", {}, {}, [](CallResult) {});
  process_->stop(grace);
  // The browser's end closes the pipe and the reader then fails what is still pending. Our own
  // read end is closed as well, so the reader ends even if some process outside the browser's
  // group still held the other end.
  boost::asio::post(io_, [this] {
    boost::system::error_code ignored;
    reader_.close(ignored);
  });
  if (ioThread_.joinable()) ioThread_.join();
  // Fails whatever is still pending if the reader ended without doing so; otherwise this returns
  // at once.
  handleClosed();
}

void DevToolsClient::killBrowserForTest() { process_->killBrowser(); }

}  // namespace dialora
