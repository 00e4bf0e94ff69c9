#include "addon/bho/phone_parser_com.h"

#include <utility>

#include "addon/update/update_checker.h"
#include "addon/watcher/settings_watcher.h"
#include "platform/loop/owner_thread.h"

namespace dialora {
namespace {

constexpr auto kShutdownWait = std::chrono::milliseconds(4000);
static_assert(CPhoneParserCOM::UpdateTimer == kUpdateTimerId);
constexpr std::size_t kMinHostLength = 8;  // "http://" and at least one more character

}  // namespace

CPhoneParserCOM::CPhoneParserCOM(WorkerModuleState& module)
    : CPhoneParserCOM(module, SettingsWatcher::Instance()) {}

CPhoneParserCOM::CPhoneParserCOM(WorkerModuleState& module, SettingsWatcher& watcher)
    : module_(module), watcher_(&watcher) {}

CPhoneParserCOM::~CPhoneParserCOM() {
  if (site_) site_->setCallUrlSource(nullptr);
  // The window first: no timer or message may reach the object from here on.
  window_.reset();
  if (!shutDown_ && notStarted_ == 0) {
    generation_->advance();
    ShutDown();
  }
  if (subscribed_ && site_) site_->unadvise(subscriptionCookie_);
}

int CPhoneParserCOM::SetSite(std::shared_ptr<BrowserTab> site) {
  if (site) {
    // The tab is the browser here; its connection point carries the events.
    browser_ = site;
    subscriptionCookie_ = browser_->advise([this](const BrowserEvent& e) { Invoke(e); });
    subscribed_ = subscriptionCookie_ != 0 ? 1 : 0;
    // A press on a call link: the full call URL, digest included, is built here and goes to the
    // host only, never into the page.
    site->setCallUrlSource(
        [this](const std::string& linkUrl) { return links_.callUrlForLink(linkUrl); });
    site_ = std::move(site);  // StartUp creates the window on the site's loop
    StartUp();
    return 0;
  }
  if (subscribed_) {
    if (browser_) browser_->unadvise(subscriptionCookie_);
    subscriptionCookie_ = 0;
    subscribed_ = 0;
  }
  browser_.reset();
  if (site_) site_->setCallUrlSource(nullptr);
  site_.reset();
  return 0;
}

void CPhoneParserCOM::Invoke(const BrowserEvent& event) {
  switch (event.kind) {
    case BrowserEventKind::beforeNavigate:
      generation_->advance();  // the navigation is never cancelled
      break;
    case BrowserEventKind::navigateComplete:
    case BrowserEventKind::documentComplete:
    case BrowserEventKind::downloadComplete:
      OnPageEvent();
      break;
    case BrowserEventKind::quit:
      generation_->advance();
      ShutDown();
      break;
    case BrowserEventKind::windowStateChanged:
      OnWindowStateChanged(event.windowStateFlags, event.windowStateValidMask);
      break;
  }
}

void CPhoneParserCOM::OnSettingsChanged(std::int32_t, std::int32_t) { settings_.Reload(); }

bool CPhoneParserCOM::timerSet(int id) const { return window_ && window_->timerSet(id); }

int CPhoneParserCOM::StartUp() {
  if (started_) return 0;
  notStarted_ = 0;
  if (!window_ && site_) {
    window_ = std::make_unique<MessageWindow>(site_->loop(), [this](int id) { OnTimer(id); });
    window_->setMessageHandler([this](WindowMessage& m) { OnWindowMessage(m); });
  }
  if (!window_) return -1;
  if (links_.prepareLinkTemplates() != 0) return -1;
  std::string path;
  if (GetSettingsFilePath(path) == 0) settings_.Load(path);  // a failure keeps the defaults
  if (!watching_) {
    watcher_->Start();
    watcher_->Subscribe(this);
    watching_ = true;
  }
  if (!worker_) worker_ = attachWorker(module_);
  if (!worker_) return -1;
  started_ = true;
  busySemaphore_ = std::make_shared<BusySemaphore>(1);
  StartUpdateSchedule();
  return 0;
}

void CPhoneParserCOM::StartUpdateSchedule() {
  // Last of the start-up, then on every expiry of UpdateTimer: a check when one is due (the
  // settings' CheckForUpdates is its interval in days; 0 turns it off), and the timer again.
  if (!window_) return;
  window_->killTimer(UpdateTimer);
  if (std::uint32_t days = settings_.GetCheckForUpdates()) StartUpdateCheckIfDue(days);
  window_->setTimer(UpdateTimer, kUpdateTimerPeriod);
}

bool CPhoneParserCOM::MayScan() {
  // Asked in this order.
  return settings_.GetEnabled() && !settings_.GetUsername().empty() &&
         settings_.GetHost().size() >= kMinHostLength;
}

void CPhoneParserCOM::KillScanTimers() {
  if (!window_) return;
  window_->killTimer(VerifyTimer);
  window_->killTimer(DebounceTimer);
  window_->killTimer(RescanTimer);
}

void CPhoneParserCOM::OnPageEvent() {
  if (!started_ || !window_) return;  // not started, or shut down
  if (!MayScan()) {
    KillScanTimers();
    generation_->advance();
    return;
  }
  if (!active_) return;
  generation_->advance();
  KillScanTimers();
  window_->setTimer(DebounceTimer, kDebouncePeriod);
}

void CPhoneParserCOM::OnWindowStateChanged(std::uint32_t flags, std::uint32_t mask) {
  bool visible = (mask & kWindowStateUserVisible) ? (flags & kWindowStateUserVisible) != 0 : true;
  bool enabled = (mask & kWindowStateEnabled) ? (flags & kWindowStateEnabled) != 0 : true;
  // A change of state advances the generation once more. That is done before SetActive rather
  // than after it: the scan SetActive(true) posts at once would otherwise be stale from the start,
  // and the shown tab would wait for the next rescan for its links.
  if (visible && enabled && !active_) {
    active_ = true;
    generation_->advance();
    SetActive(true);
  } else if (!(visible && enabled) && active_) {
    active_ = false;
    generation_->advance();
    SetActive(false);
  }
}

bool CPhoneParserCOM::ForegroundIsOurs() const {
  // "The foreground window belongs to this process": the user is working in this browser. A tab
  // only knows its own page; the page has the input focus exactly when the browser's window is
  // the active one and shows this tab, which is what the test asks on the tab that is to be
  // scanned. (A visible tab of a browser window behind another program's does not count.)
  return browser_ && browser_->focused();
}

void CPhoneParserCOM::SetActive(bool on) {
  if (!on) {
    KillScanTimers();
    generation_->advance();
    return;
  }
  generation_->advance();
  if (ForegroundIsOurs()) DispatchScan();
}

void CPhoneParserCOM::DispatchScan() {
  if (!window_ || !browser_) return;
  if (!settings_.GetEnabled()) {
    SetActive(false);
    return;
  }
  if (!ForegroundIsOurs()) {
    window_->setTimer(RescanTimer, kBackgroundPollPeriod);
    return;
  }
  DomResult<DocumentPtr> document = browser_->topDocument();
  if (!document.available()) return;
  // The tab's documents may be used from the worker's thread: that is the hand-over.
  ThreadMessage request;
  request.message = kScanRequestMessage;
  request.wParam = 1;
  request.job = std::make_unique<ScanJob>();
  request.job->document = std::move(document).value();
  request.job->generation = generation_->current();
  request.job->generationSource = generation_;
  request.job->notifyWindow = window_->ref();
  request.job->semaphore = busySemaphore_;
  if (!worker_ || !worker_->postThreadMessage(request)) {
    request = ThreadMessage();  // not delivered: the record and the document are released here
  }
  window_->killTimer(VerifyTimer);
  window_->killTimer(RescanTimer);
  window_->setTimer(RescanTimer, kRescanPeriod);
}

void CPhoneParserCOM::OnWindowMessage(WindowMessage& message) {
  if (message.message != kScanResultMessage) return;
  if (message.wParam == kScanResultParam) {
    // The record is ours; it is freed with the message in every case.
    if (auto* result = static_cast<ScanResult*>(message.lParam.get())) OnScanResult(*result);
    message.lParam.reset();
  } else if (message.wParam == kSettingsChangedParam) {
    OnSettingsChanged(0, 0);
  }
}

void CPhoneParserCOM::OnScanResult(const ScanResult& result) {
  bool applied = result.count != 0 || links_.applyInterrupted();
  if (applied) ApplyConversions(result.generation);
  if (observer_ && generation_->current() == result.generation && browser_) {
    ScanReport report;
    report.count = result.count;
    report.links = applied ? links_.convertedMarkers().size() : 0;
    report.roundTrips = result.roundTrips;
    report.milliseconds = result.milliseconds;
    if (DomResult<DocumentPtr> d = browser_->topDocument(); d.available()) {
      DomResult<std::string> url = d.value()->url();
      if (url.available()) report.url = url.value();
    }
    observer_(report);
  }
}

void CPhoneParserCOM::ApplyConversions(std::int32_t generation) {
  if (!browser_ || !window_) return;
  DomResult<DocumentPtr> document = browser_->topDocument();
  if (!document.available()) return;
  links_.convertedMarkers().clear();
  ApplyToDocumentTree(*document.value(), generation);
  window_->setTimer(RescanTimer, kRescanPeriod);
}

void CPhoneParserCOM::ApplyToDocumentTree(Document& document, std::int32_t generation) {
  if (generation_->current() != generation) return;
  if (DomResult<ElementPtr> body = document.body(); body.available()) {
    links_.convertMarkers(document, *generation_, generation, links_.isSecurePage(document));
  }
  DomResult<EmbeddedObjectEnumeratorPtr> objects = document.embeddedObjects();
  if (!objects.available()) return;
  while (true) {
    if (generation_->current() != generation) return;
    DomResult<EmbeddedObjectPtr> object = objects.value()->next();
    if (!object.available()) break;  // the end of the enumeration
    if (!object.value()->isBrowser()) continue;
    DomResult<DocumentPtr> frame = object.value()->document();
    if (frame.available()) ApplyToDocumentTree(*frame.value(), generation);
  }
  if (!links_.convertedMarkers().empty() && window_) window_->setTimer(VerifyTimer, kVerifyPeriod);
}

std::uint32_t CPhoneParserCOM::CountMarkers(Document& document, std::int32_t generation,
                                            bool& changed) {
  std::uint32_t found = 0;
  for (std::uint16_t index : links_.convertedMarkers()) {
    if (generation_->current() != generation) {
      changed = true;
      break;
    }
    DomResult<ElementPtr> element =
        document.getElementById("PhoneParser_" + std::to_string(index));
    if (element.available()) ++found;
  }
  return found;
}

void CPhoneParserCOM::VerifyConversions() {
  std::vector<std::uint16_t>& converted = links_.convertedMarkers();
  if (converted.empty() || !browser_) return;
  const std::int32_t generation = generation_->current();
  foundMarkers_ = 0;
  DomResult<DocumentPtr> document = browser_->topDocument();
  if (!document.available()) return;
  bool changed = false;
  if (document.value()->body().available())
    foundMarkers_ += CountMarkers(*document.value(), generation, changed);
  DomResult<EmbeddedObjectEnumeratorPtr> objects = document.value()->embeddedObjects();
  if (!objects.available()) return;
  while (true) {
    DomResult<EmbeddedObjectPtr> object = objects.value()->next();
    if (object.failed()) return;  // the enumeration broke off: no comparison
    if (!object.available()) break;
    if (!object.value()->isBrowser()) continue;
    DomResult<DocumentPtr> frame = object.value()->document();
    if (frame.available()) foundMarkers_ += CountMarkers(*frame.value(), generation, changed);
  }
  if (foundMarkers_ < converted.size()) OnPageEvent();
}

void CPhoneParserCOM::OnTimer(int id) {
  switch (id) {
    case DebounceTimer:
      DispatchScan();
      if (window_) window_->killTimer(DebounceTimer);  // one shot
      break;
    case VerifyTimer:
      VerifyConversions();
      break;
    case RescanTimer:
      DispatchScan();
      break;
    case UpdateTimer:
      StartUpdateSchedule();
      break;
    default:
      break;  // unknown ids do nothing
  }
}

void CPhoneParserCOM::ShutDown() {
  KillScanTimers();
  if (notStarted_ == 1) return;
  shutDown_ = true;
  if (watching_) {
    watcher_->Unsubscribe(this);
    watcher_->Stop(false);  // stops only when no subscriber is left
    watching_ = false;
  }
  if (!worker_) {
    if (busySemaphore_) (void)busySemaphore_->try_acquire_for(kShutdownWait);
  } else if (detachWorker(module_, worker_, *busySemaphore_)) {  // made with the worker share
    watcher_->Stop(true);
  }
  window_.reset();
  busySemaphore_.reset();  // queued requests keep their own share; they find it taken
  notStarted_ = 0;
}

}  // namespace dialora
