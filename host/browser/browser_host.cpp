#include "host/browser/browser_host.h"

#include <boost/asio/post.hpp>

namespace dialora {

std::unique_ptr<BrowserHost> BrowserHost::start(const ChromiumOptions& options, TabStarted onTab,
                                                std::string* error) {
  std::shared_ptr<DevToolsClient> client = DevToolsClient::launch(options, error);
  if (!client) return nullptr;
  std::unique_ptr<BrowserHost> host(new BrowserHost(client, std::move(onTab)));
  BrowserHost* raw = host.get();
  client->setClosedHandler(host->io_.get_executor(), [raw] {
    std::vector<std::shared_ptr<BrowserTab>> tabs;
    {
      std::lock_guard lock(raw->mutex_);
      raw->browserGone_ = true;
      for (auto& [id, t] : raw->tabs_)
        if (t->tab) tabs.push_back(t->tab);
    }
    for (auto& tab : tabs) tab->browserClosed();
    raw->finishIfDone();
  });
  if (!client->watchPages(host->io_.get_executor(),
                          [raw](const PageTarget& page) { raw->onPage(page); })) {
    *error = "the browser does not report its tabs";
    return nullptr;
  }
  return host;
}

BrowserHost::BrowserHost(std::shared_ptr<DevToolsClient> client, TabStarted onTab)
    : client_(std::move(client)), onTab_(std::move(onTab)), guard_(io_.get_executor()) {}

BrowserHost::~BrowserHost() {
  client_->close();
  std::map<std::string, std::unique_ptr<TabThread>> tabs;
  {
    std::lock_guard lock(mutex_);
    tabs.swap(tabs_);
  }
  for (auto& [id, t] : tabs) {
    // Let the tab raise its quit (once, whoever asks first) and drop it, then end its thread.
    std::shared_ptr<BrowserTab> tab;
    {
      std::lock_guard lock(mutex_);
      tab = t->tab;
    }
    if (tab) tab->browserClosed();
    endThread(*t);
  }
}

void BrowserHost::endThread(TabThread& t) {
  std::shared_ptr<BrowserTab> tab;
  {
    std::lock_guard lock(mutex_);
    tab = t.tab;
  }
  // No event may be posted to the loop after it has ended: stop the routing first. (The tab
  // itself may outlive its thread, held by a scan on another thread.)
  if (tab) client_->clearSessionHandler(tab->sessionId());
  tab.reset();
  boost::asio::post(t.io, [raw = &t] { raw->tab.reset(); });
  t.guard.reset();
  t.thread.join();
}

void BrowserHost::onPage(const PageTarget& page) {
  auto t = std::make_unique<TabThread>();
  TabThread* raw = t.get();
  {
    std::lock_guard lock(mutex_);
    if (browserGone_) return;
    tabs_[page.targetId] = std::move(t);
  }
  raw->thread = std::thread([raw] { raw->io.run(); });
  boost::asio::post(raw->io, [this, raw, page] {
    std::shared_ptr<BrowserTab> tab =
        BrowserTab::attach(client_, page, raw->io.get_executor(), nullptr);
    {
      std::lock_guard lock(mutex_);
      raw->tab = tab;
    }
    BrowserTab::EventSink sink = onTab_ ? onTab_(tab) : nullptr;
    std::string targetId = page.targetId;
    tab->setSink([this, sink, targetId](const BrowserEvent& event) {
      if (sink) sink(event);
      if (event.kind == BrowserEventKind::quit)
        boost::asio::post(io_, [this, targetId] { retire(targetId); });
    });
  });
}

void BrowserHost::retire(const std::string& targetId) {
  std::unique_ptr<TabThread> t;
  {
    std::lock_guard lock(mutex_);
    auto it = tabs_.find(targetId);
    if (it == tabs_.end()) return;
    t = std::move(it->second);
    tabs_.erase(it);
  }
  endThread(*t);
  finishIfDone();
}

void BrowserHost::finishIfDone() {
  std::lock_guard lock(mutex_);
  if (browserGone_ && tabs_.empty()) guard_.reset();
}

std::string BrowserHost::openTab(const std::string& url) {
  CallResult r = client_->call("Target.createTarget", {{"url", url}});
  return r.ok ? r.result.value("targetId", "") : std::string();
}

bool BrowserHost::hasFocus() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, t] : tabs_)
    if (t->tab && t->tab->focused()) return true;
  return false;
}

void BrowserHost::run() { io_.run(); }

void BrowserHost::stop() {
  // Closing the browser closes the pipe; the closed handler then ends the tabs and the loop.
  client_->post("Browser.close", {}, {});
}

}  // namespace dialora
