// A client of Chromium's DevTools protocol over --remote-debugging-pipe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <nlohmann/json.hpp>

#include "platform/browser/chromium_process.h"

namespace dialora {

// The answer to one command.
struct CallResult {
  bool ok = false;
  nlohmann::json result;  // the answer's "result" when ok
  std::string error;      // the protocol's error message, or why no answer came
};

// One event of the protocol. sessionId is empty for events of the browser itself.
struct DevToolsEvent {
  std::string method;
  nlohmann::json params;
  std::string sessionId;
};

// A page target the client has attached to with a flat session. The page waits (it runs no
// script) until its owner has set up the session and sent "Runtime.runIfWaitingForDebugger".
struct PageTarget {
  std::string targetId;
  std::string sessionId;
  std::string url;
  bool waitingForDebugger = false;
};

// Speaks the protocol's NUL-separated JSON with one browser: matches answers to commands by id,
// attaches to every page target with a flat session, and delivers each session's events, in
// order, on the executor of the thread that owns that page.
//
// A headless browser has nobody to answer a JavaScript dialog (alert, confirm, prompt,
// beforeunload), and its page would wait for ever: the client dismisses every dialog of a page
// session that has the Page domain enabled, as soon as it opens. A windowed browser shows them to
// its user as usual.
//
// Thread-safe: any thread may send commands at the same time (the add-on's worker does so while
// the tab's thread does). The pipe is read on the client's own I/O thread; no user code runs
// there. When the browser closes the pipe (it quit, crashed or was killed), every pending and
// every later command fails at once.
class DevToolsClient {
 public:
  using Executor = boost::asio::any_io_executor;
  using EventHandler = std::function<void(const DevToolsEvent&)>;
  using AnswerHandler = std::function<void(CallResult)>;

  // Starts a browser and connects to it. On failure returns null and sets *error.
  static std::unique_ptr<DevToolsClient> launch(const ChromiumOptions& options,
                                                std::string* error);

  DevToolsClient(const DevToolsClient&) = delete;
  DevToolsClient& operator=(const DevToolsClient&) = delete;
  // Closes the browser (see close) and stops the I/O thread.
  ~DevToolsClient();

  // Sends a command and waits for its answer. An empty sessionId addresses the browser.
  CallResult call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                  const std::string& sessionId = {});
  // Sends a command; `done` runs on `executor` with the answer (or the failure).
  void callAsync(const std::string& method, const nlohmann::json& params,
                 const std::string& sessionId, Executor executor, AnswerHandler done);

  // Sends a command without waiting; its answer is dropped (e.g. releasing a remote object).
  void post(const std::string& method, const nlohmann::json& params, const std::string& sessionId);

  // Attaches to every page target, those open now and those opened later; `onPage` runs on
  // `executor` for each. Other targets (browser_ui, workers, ...) are let run and detached.
  // Returns whether the browser accepted the request.
  bool watchPages(Executor executor, std::function<void(const PageTarget&)> onPage);

  // Delivers the events of `sessionId` to `handler` on `executor`, those that arrived earlier
  // first. When the session ends the handler receives "Target.detachedFromTarget".
  // REQUIRES: the executor's context outlives the routing (until clearSessionHandler, the end of
  // the session, or the end of this client); the same holds for every executor given here.
  void setSessionHandler(const std::string& sessionId, Executor executor, EventHandler handler);
  // Stops delivering events of `sessionId` (events already posted still run).
  void clearSessionHandler(const std::string& sessionId);
  // Events of the browser itself (no session), such as "Target.targetCreated".
  void setBrowserHandler(Executor executor, EventHandler handler);
  // Runs once on `executor` when the pipe closes; at once if it is already closed.
  void setClosedHandler(Executor executor, std::function<void()> handler);

  // Whether the pipe is still open.
  bool connected() const { return !closed_.load(); }
  // Asks the browser to close, waits up to `grace` for it to end, then ends its process group.
  // Pending commands fail. Idempotent.
  void close(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Kills the browser process with SIGKILL, as a crash would (for tests of crash handling).
  void killBrowserForTest();
  // The browser process, for its pid and profile folder.
  const ChromiumProcess& process() const { return *process_; }

  // Number of commands sent so far, and how many of them were sent with post() (not waited
  // for, such as releasing remote objects): the cost figures count round trips as the difference.
  std::uint64_t commandsSent() const { return commandsSent_.load(); }
  std::uint64_t commandsPosted() const { return commandsPosted_.load(); }
  // The longest answer so far in bytes, and a fresh start for it (the bench watches answer sizes).
  std::uint64_t largestAnswer() const { return largestAnswer_.load(); }
  void resetLargestAnswer() { largestAnswer_ = 0; }
  // How long call() waits for an answer from a browser that is alive but silent.
  void setCallTimeout(std::chrono::milliseconds timeout) { callTimeoutMs_ = timeout.count(); }

 private:
  struct Route {
    bool hasHandler = false;
    Executor executor;
    EventHandler handler;
    std::deque<DevToolsEvent> early;  // events that came before the handler was set
  };

  explicit DevToolsClient(std::unique_ptr<ChromiumProcess> process);
  void startReading();
  void readMore();
  void handleMessage(std::string_view text);
  void handleEvent(DevToolsEvent event);
  void handleClosed();
  // Registers `done` and writes the command; returns its id, or 0 when it could not be sent
  // (`done` has then run with the failure).
  std::uint64_t send(const std::string& method, const nlohmann::json& params, const std::string& sessionId,
            AnswerHandler done);
  void deliver(Route& route, DevToolsEvent event);  // REQUIRES: mutex_ held

  std::unique_ptr<ChromiumProcess> process_;
  boost::asio::io_context io_;
  boost::asio::posix::stream_descriptor reader_;
  std::thread ioThread_;
  std::string readBuffer_;  // bytes read but not yet split (I/O thread only)
  char chunk_[65536];       // I/O thread only

  std::mutex writeMutex_;  // serialises writes to the command pipe

  mutable std::mutex mutex_;                        // guards the members below
  std::map<std::uint64_t, AnswerHandler> pending_;  // commands waiting for their answer
  std::map<std::string, Route> sessions_;           // page sessions by id
  bool watchingPages_ = false;
  Executor pageExecutor_;
  std::function<void(const PageTarget&)> onPage_;
  bool hasBrowserHandler_ = false;
  Executor browserExecutor_;
  EventHandler browserHandler_;
  std::vector<std::pair<Executor, std::function<void()>>> closedHandlers_;

  std::atomic<bool> closed_{false};
  std::atomic<std::uint64_t> nextId_{1};
  std::atomic<std::uint64_t> commandsSent_{0};
  std::atomic<std::uint64_t> commandsPosted_{0};
  std::atomic<std::uint64_t> largestAnswer_{0};
  std::atomic<bool> closing_{false};
  std::atomic<std::int64_t> callTimeoutMs_{60000};
  bool answersDialogs_ = false;  // set once at launch: the browser is headless
};

}  // namespace dialora
