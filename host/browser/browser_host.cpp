#include "host/browser/browser_host.h"

namespace dialora {

std::unique_ptr<BrowserHost> BrowserHost::start(const ChromiumOptions& options, TabStarted onTab,
                                                std::string* error) {
  std::shared_ptr<DevToolsClient> client = DevToolsClient::launch(options, error);
  if (!client) return nullptr;
  std::unique_ptr<BrowserHost> host(new BrowserHost(client, std::move(onTab), options.headless));
  BrowserHost* raw = host.get();
  client->setClosedHandler(host->loop_.executor(), [raw] {
    std::vector<std::shared_ptr<ChromiumTab>> tabs;
    {
      std::lock_guard lock(raw->mutex_);
      raw->browserGone_ = true;
      for (auto& [id, t] : raw->tabs_)
        if (t->tab) tabs.push_back(t->tab);
    }
    for (auto& tab : tabs) tab->browserClosed();
    raw->finishIfDone();
  });
  if (!client->watchPages(host->loop_.executor(),
                          [raw](const PageTarget& page) { raw->onPage(page); })) {
    *error = "the browser does not report its tabs";
    return nullptr;
  }
  return host;
}

BrowserHost::BrowserHost(std::shared_ptr<DevToolsClient> client, TabStarted onTab, bool headless)
    : client_(std::move(client)), onTab_(std::move(onTab)), headless_(headless) {}

BrowserHost::~BrowserHost() {
  // The host's loop first: what it still has to do runs now, nothing after.
  loop_.stop();
  client_->close();
  std::map<std::string, std::unique_ptr<TabThread>> tabs;
  {
    std::lock_guard lock(mutex_);
    tabs.swap(tabs_);
  }
  for (auto& [id, t] : tabs) {
    // Let the tab raise its quit (once, whoever asks first) and drop it, then end its loop.
    std::shared_ptr<ChromiumTab> tab;
    {
      std::lock_guard lock(mutex_);
      tab = t->tab;
    }
    if (tab) tab->browserClosed();
    endThread(*t);
  }
}

void BrowserHost::endThread(TabThread& t) {
  std::shared_ptr<ChromiumTab> tab;
  {
    std::lock_guard lock(mutex_);
    tab = t.tab;
  }
  // No event may be posted to the loop after it has ended: stop the routing first. (The tab
  // itself may outlive its loop, held elsewhere.)
  if (tab) client_->clearSessionHandler(tab->sessionId());
  tab.reset();
  // The sink (the add-on's object) goes on the tab's own thread, before the loop ends.
  t.loop.post([raw = &t] {
    if (raw->tab) raw->tab->setSink(nullptr);
    raw->tab.reset();
  });
  t.loop.stop();
}

void BrowserHost::onPage(const PageTarget& page) {
  auto t = std::make_unique<TabThread>();
  TabThread* raw = t.get();
  {
    std::lock_guard lock(mutex_);
    if (browserGone_) return;
    tabs_[page.targetId] = std::move(t);
  }
  raw->loop.post([this, raw, page] {
    std::shared_ptr<ChromiumTab> tab = ChromiumTab::attach(client_, page, raw->loop, nullptr);
    tab->setHeadless(headless_);
    {
      std::lock_guard lock(mutex_);
      raw->tab = tab;
    }
    BrowserTab::EventSink sink = onTab_ ? onTab_(tab) : nullptr;
    std::string targetId = page.targetId;
    tab->setSink([this, sink, targetId](const BrowserEvent& event) {
      if (sink) sink(event);
      if (event.kind == BrowserEventKind::quit) loop_.post([this, targetId] { retire(targetId); });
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
  if (browserGone_ && tabs_.empty()) {
    finished_ = true;
    finishedChanged_.notify_all();
  }
}

std::string BrowserHost::openTab(const std::string& url, bool newWindow) {
  nlohmann::json params = {{"url", url}};
  if (newWindow) params["newWindow"] = true;
  CallResult r = client_->call("Target.createTarget", params);
  return r.ok ? r.result.value("targetId", "") : std::string();
}

bool BrowserHost::hasFocus() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, t] : tabs_)
    if (t->tab && t->tab->focused()) return true;
  return false;
}

void BrowserHost::run() {
  std::unique_lock lock(mutex_);
  finishedChanged_.wait(lock, [this] { return finished_; });
}

void BrowserHost::stop() {
  // Closing the browser closes the pipe; the closed handler then ends the tabs and the host.
  client_->post("Browser.close", {}, {});
}

}  // namespace dialora
