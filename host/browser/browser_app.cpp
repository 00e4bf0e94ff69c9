#include "host/browser/browser_app.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/browser/browser_host.h"
#include "text/hex.h"

namespace dialora {
namespace {

constexpr auto kDebounce = std::chrono::milliseconds(200);  // after the last page event
constexpr auto kLoadLimit = std::chrono::seconds(60);       // a page that never finishes loading

bool hasScheme(const std::string& s) {
  std::size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" or no scheme at all
  for (std::size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                         c == '.'));
    if (!ok) return false;
  }
  return true;
}

// Percent-encodes a file path for a file: URL (keeps letters, digits, "/" and "-._~").
std::string fileUrl(const std::string& path) {
  return "file://" + text::PercentEscape(path, [](unsigned char c) {
           return !(std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~');
         });
}

// What the program knows of the pages it was asked to open; shared by all threads. The first
// scan of each given address is printed in the order the addresses were given; later scans (the
// page changed, the user went elsewhere) as they come.
class Progress {
 public:
  Progress(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  void expect(const std::string& targetId) {
    std::lock_guard lock(mutex_);
    order_.push_back(targetId);
    pending_[targetId];
  }
  // A scan of the tab's page ended (count -1: the page could not be read). Returns true when every
  // given page has been dealt with.
  bool scanned(const std::string& targetId, const std::string& url, int count) {
    std::lock_guard lock(mutex_);
    std::string line = count < 0 ? std::string()
                                 : url + '\t' + std::to_string(count) + '\n';
    if (count < 0) {
      err_ << "dialora-browser: " << url << ": the page could not be read\n";
      if (pending_.count(targetId)) failed_ = true;
    }
    auto it = pending_.find(targetId);
    if (it != pending_.end() && !it->second) {
      it->second = line;
    } else {
      out_ << line;
    }
    flushInOrder();
    return next_ == order_.size();
  }
  // The tab went before its page was scanned.
  bool gone(const std::string& targetId) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(targetId);
    if (it != pending_.end() && !it->second) {
      err_ << "dialora-browser: a tab closed before its page was scanned\n";
      failed_ = true;
      it->second = std::string();
      flushInOrder();
    }
    return next_ == order_.size();
  }
  bool allDone() {
    std::lock_guard lock(mutex_);
    return next_ == order_.size() && !failed_;
  }

 private:
  void flushInOrder() {  // REQUIRES: mutex_ held
    while (next_ < order_.size() && pending_[order_[next_]]) out_ << *pending_[order_[next_++]];
    out_.flush();
  }

  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::string> order_;  // target ids of the given addresses, in order
  std::map<std::string, std::optional<std::string>> pending_;  // target id -> its first line
  std::size_t next_ = 0;  // first entry of order_ not printed yet
  bool failed_ = false;
};

// The thread that runs the scans, one at a time, off the tabs' threads (as the add-on's worker).
class ScanWorker {
 public:
  ScanWorker() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~ScanWorker() {
    guard_.reset();
    thread_.join();
  }
  template <class F>
  void post(F&& f) {
    boost::asio::post(io_, std::forward<F>(f));
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// Drives one tab on its thread: page events advance the page's generation and restart a 200 ms
// wait; when it runs out, the worker scans the top document.
class TabScanner : public std::enable_shared_from_this<TabScanner> {
 public:
  struct Shared {
    const PageScanFunction* scan;
    ScanWorker* worker;
    Progress* progress;
    BrowserHost* host;
    bool exitAfterLoad;
  };

  TabScanner(const std::shared_ptr<BrowserTab>& tab, DevToolsClient::Executor executor,
             Shared shared)
      : tab_(tab),
        targetId_(tab->targetId()),
        executor_(executor),
        shared_(shared),
        debounce_(executor),
        loadLimit_(executor),
        generation_(std::make_shared<SyncContext>()) {}

  void start() {
    loadLimit_.expires_after(kLoadLimit);
    loadLimit_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
      if (auto self = weak.lock(); self && !ec) self->dispatch();
    });
  }

  void onEvent(const BrowserEvent& e) {
    switch (e.kind) {
      case BrowserEventKind::beforeNavigate:
        generation_->advance();
        if (e.topLevel) {  // wait for the new top document to load
          loaded_ = false;
          debounce_.cancel();
          start();
        }
        break;
      case BrowserEventKind::windowStateChanged:
        generation_->advance();
        if (loaded_) restartDebounce();
        break;
      case BrowserEventKind::navigateComplete:
      case BrowserEventKind::downloadComplete:
      case BrowserEventKind::documentComplete:
        generation_->advance();
        if (e.kind == BrowserEventKind::documentComplete && e.topLevel) {
          loaded_ = true;
          loadLimit_.cancel();
        }
        if (loaded_) restartDebounce();
        break;
      case BrowserEventKind::quit:
        generation_->advance();
        debounce_.cancel();
        loadLimit_.cancel();
        if (shared_.progress->gone(targetId_)) finish();
        break;
    }
  }

 private:
  void restartDebounce() {
    debounce_.expires_after(kDebounce);
    debounce_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
      if (auto self = weak.lock(); self && !ec) self->dispatch();
    });
  }

  void dispatch() {
    std::shared_ptr<BrowserTab> tab = tab_.lock();
    if (!tab || tab->closed()) return;
    int expected = generation_->current();
    std::weak_ptr<TabScanner> weak = weak_from_this();
    DevToolsClient::Executor back = executor_;
    std::shared_ptr<SyncContext> generation = generation_;
    const PageScanFunction* scan = shared_.scan;
    shared_.worker->post([tab, generation, expected, scan, weak, back] {
      int count = -1;
      std::string url;
      DomResult<DocumentPtr> doc = tab->topDocument();
      if (doc.available()) {
        DomResult<std::string> address = doc.value()->url();
        url = address.available() ? address.value() : std::string();
        count = (*scan)(doc.value(), *generation, expected);
      }
      boost::asio::post(back, [weak, expected, count, url] {
        if (auto self = weak.lock()) self->scanned(expected, count, url);
      });
    });
  }

  void scanned(int expected, int count, const std::string& url) {
    // A page that changed during the scan is scanned again once it has settled.
    if (generation_->current() != expected) {
      if (loaded_) restartDebounce();
      return;
    }
    if (shared_.progress->scanned(targetId_, url, count)) finish();
  }

  void finish() {
    if (shared_.exitAfterLoad) shared_.host->stop();
  }

  std::weak_ptr<BrowserTab> tab_;
  std::string targetId_;
  DevToolsClient::Executor executor_;
  Shared shared_;
  boost::asio::steady_timer debounce_;
  boost::asio::steady_timer loadLimit_;
  std::shared_ptr<SyncContext> generation_;  // shared with the scan running on the worker
  bool loaded_ = false;
};

}  // namespace

std::optional<BrowserAppOptions> parseBrowserArgs(std::span<char* const> args,
                                                  std::string* error) {
  BrowserAppOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        *error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return std::string(args[++i]);
    };
    if (a == "--headless") {
      options.headless = true;
    } else if (a == "--exit-after-load") {
      options.exitAfterLoad = true;
    } else if (a == "--profile") {
      auto v = value("--profile");
      if (!v) return std::nullopt;
      options.profileDir = *v;
    } else if (a == "--chromium") {
      auto v = value("--chromium");
      if (!v) return std::nullopt;
      options.chromium = *v;
    } else if (a.rfind("--", 0) == 0) {
      *error = "unknown option " + a;
      return std::nullopt;
    } else {
      options.addresses.push_back(a);
    }
  }
  if (options.addresses.empty()) {
    *error = "no address to open";
    return std::nullopt;
  }
  return options;
}

std::optional<std::string> addressFor(const std::string& argument, std::string* error) {
  if (hasScheme(argument)) return argument;
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(argument, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) {
    *error = argument + ": no such file";
    return std::nullopt;
  }
  return fileUrl(path.string());
}

int runBrowserApp(const BrowserAppOptions& options, const PageScanFunction& scan,
                  std::ostream& out, std::ostream& err) {
  std::vector<std::string> addresses;
  for (const std::string& a : options.addresses) {
    std::string error;
    std::optional<std::string> address = addressFor(a, &error);
    if (!address) {
      err << "dialora-browser: " << error << '\n';
      return 1;
    }
    addresses.push_back(*address);
  }
  if (!options.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    err << "dialora-browser: no display to show the browser on; use --headless\n";
    return 1;
  }

  ChromiumOptions chromium;
  chromium.executable = options.chromium;
  chromium.headless = options.headless;
  chromium.profileDir = options.profileDir;
  // A page opened from a file may reach the documents of frames loaded from files beside it (the
  // demo page's frame), as the original browser allowed; only when the user asked for a file.
  if (std::any_of(addresses.begin(), addresses.end(),
                  [](const std::string& a) { return a.rfind("file:", 0) == 0; }))
    chromium.extraArgs.push_back("--allow-file-access-from-files");

  Progress progress(out, err);
  ScanWorker worker;
  TabScanner::Shared shared{&scan, &worker, &progress, nullptr, options.exitAfterLoad};
  std::string error;
  std::unique_ptr<BrowserHost> host = BrowserHost::start(
      chromium,
      [&shared](const std::shared_ptr<BrowserTab>& tab) -> BrowserTab::EventSink {
        // On the tab's own thread: the tab's scanner lives in its sink.
        auto scanner = std::make_shared<TabScanner>(tab, tab->executor(), shared);
        scanner->start();
        return [scanner](const BrowserEvent& e) { scanner->onEvent(e); };
      },
      &error);
  if (!host) {
    err << "dialora-browser: " << error << '\n';
    return 1;
  }
  shared.host = host.get();

  // The browser's start tab is replaced by one tab per address.
  CallResult targets = host->client()->call("Target.getTargets");
  std::vector<std::string> startTabs;
  if (targets.ok)
    for (const auto& t : targets.result.value("targetInfos", nlohmann::json::array()))
      if (t.value("type", "") == "page") startTabs.push_back(t.value("targetId", ""));
  for (const std::string& address : addresses) {
    std::string targetId = host->openTab(address);
    if (targetId.empty()) {
      err << "dialora-browser: cannot open " << address << '\n';
      return 1;
    }
    progress.expect(targetId);
  }
  for (const std::string& id : startTabs) host->client()->post("Target.closeTarget", {{"targetId", id}}, {});

  // Ctrl-C or a termination request closes the browser properly, so that its profile and
  // temporary files go with it.
  boost::asio::io_context signals;
  boost::asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
  BrowserHost* rawHost = host.get();
  stopSignals.async_wait([rawHost](const boost::system::error_code& ec, int) {
    if (!ec) rawHost->stop();
  });
  std::thread signalThread([&signals] { signals.run(); });

  host->run();  // until the browser has gone
  stopSignals.cancel();
  signalThread.join();
  return options.exitAfterLoad && !progress.allDone() ? 1 : 0;
}

}  // namespace dialora
