#include "host/browser/browser_app.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include <boost/asio/signal_set.hpp>

#include "addon/bho/phone_parser_com.h"
#include "config/settings/settings_data.h"
#include "engine/links/call_links.h"
#include "host/browser/browser_host.h"
#include "host/browser/link_press.h"
#include "host/browser/scan_progress.h"
#include "platform/loop/post_reply.h"
#include "platform/loop/task_loop.h"
#include "text/hex.h"

namespace dialora {
namespace {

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

// Whether the add-on's objects will scan: they start only where the add-on is installed (its link
// templates and image values), and scan only what the user's settings allow. Says why not on
// `err`; a missing installation is an error, settings that allow nothing only with
// `settingsRequired` (otherwise a save while the browser runs may still allow scanning).
bool addonWillScan(bool settingsRequired, std::ostream& err) {
  SettingsData settings;
  CallLinks links(settings);
  if (links.prepareLinkTemplates() != 0) {
    err << "dialora-browser: the add-on is not installed (its link templates or image values "
           "are missing from the machine hive)\n";
    return false;
  }
  std::string path;
  if (GetSettingsFilePath(path) == 0) settings.Load(path);
  if (settings.GetEnabled() && !settings.GetUsername().empty() && settings.GetHost().size() > 7)
    return true;
  err << "dialora-browser: no page is scanned until the settings file (" << path
      << ") has scanning enabled, a user name and a host\n";
  return !settingsRequired;
}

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
    } else if (a == "--press-first-link") {
      options.pressFirstLink = true;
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

int runBrowserApp(const BrowserAppOptions& options, std::ostream& out, std::ostream& err) {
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

  if (!addonWillScan(options.exitAfterLoad, err)) return 1;

  ChromiumOptions chromium;
  chromium.executable = options.chromium;
  chromium.headless = options.headless;
  chromium.profileDir = options.profileDir;
  // A page opened from a file may reach the documents of frames loaded from files beside it (the
  // demo page's frame), as the original browser allowed; only when the user asked for a file.
  if (std::any_of(addresses.begin(), addresses.end(),
                  [](const std::string& a) { return a.rfind("file:", 0) == 0; }))
    chromium.extraArgs.push_back("--allow-file-access-from-files");

  ScanProgress progress(out, err);
  std::atomic<bool> pressed{false};
  std::atomic<BrowserHost*> hostForTabs{nullptr};  // set once the host has started
  std::string error;
  std::unique_ptr<BrowserHost> host = BrowserHost::start(
      chromium,
      [&](const std::shared_ptr<ChromiumTab>& tab) -> BrowserTab::EventSink {
        // On the tab's own loop: the add-on's object for the tab lives in its sink.
        std::string targetId = tab->targetId();
        auto finish = [&] {
          if (BrowserHost* h = hostForTabs.load(); options.exitAfterLoad && h) h->stop();
        };
        // One add-on object per tab, given the tab as its site; it lives as long as the sink.
        auto object = std::make_shared<CPhoneParserCOM>();
        std::weak_ptr<ChromiumTab> weakTab = tab;
        object->SetScanObserver([&, finish, targetId, weakTab](const ScanReport& report) {
          bool done = progress.scanned(targetId, report.url, report.count);
          std::shared_ptr<ChromiumTab> shown = weakTab.lock();
          if (options.pressFirstLink && report.links > 0 && shown && !pressed.exchange(true)) {
            std::string call;
            if (pressCallLink(*shown->client(), shown->sessionId(), "PhoneParser_0", &call)) {
              out << "pressed the first call link: " << call << '\n' << std::flush;
            } else {
              err << "dialora-browser: the first call link could not be pressed\n";
            }
          }
          if (done) finish();
        });
        object->SetSite(tab);
        return [object, &progress, finish, targetId](const BrowserEvent& e) {
          if (e.kind == BrowserEventKind::quit && progress.gone(targetId)) finish();
        };
      },
      &error);
  if (!host) {
    err << "dialora-browser: " << error << '\n';
    return 1;
  }
  hostForTabs = host.get();

  // The browser's start tab is replaced by one tab per address.
  CallResult targets = host->client()->call("Target.getTargets");
  std::vector<std::string> startTabs;
  if (targets.ok)
    for (const auto& t : targets.result.value("targetInfos", nlohmann::json::array()))
      if (t.value("type", "") == "page") startTabs.push_back(t.value("targetId", ""));
  for (const std::string& address : addresses) {
    // Each page is shown in a window of its own: the add-on scans only the tab a window shows.
    std::string targetId = host->openTab(address, true);
    if (targetId.empty()) {
      err << "dialora-browser: cannot open " << address << '\n';
      return 1;
    }
    progress.expect(targetId);
  }
  for (const std::string& id : startTabs) host->client()->post("Target.closeTarget", {{"targetId", id}}, {});
  if (progress.expectNoMore(startTabs) && options.exitAfterLoad) host->stop();

  // Ctrl-C or a termination request closes the browser properly, so that its profile and
  // temporary files go with it.
  TaskLoop signals;
  boost::asio::signal_set stopSignals(signals.executor(), SIGINT, SIGTERM);
  BrowserHost* rawHost = host.get();
  invokeOn(signals, [&] {
    stopSignals.async_wait([rawHost](const boost::system::error_code& ec, int) {
      if (!ec) rawHost->stop();
    });
  });

  host->run();  // until the browser has gone
  invokeOn(signals, [&] { stopSignals.cancel(); });
  signals.stop();
  return options.exitAfterLoad && !progress.allDone() ? 1 : 0;
}

}  // namespace dialora
