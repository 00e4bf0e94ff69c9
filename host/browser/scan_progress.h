// What dialora-browser knows of the pages it was asked to open, and what it prints of them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace dialora {

// Thread-safe. The first scan of each given address is printed in the order the addresses were
// given; later scans (the page changed, the user went elsewhere) as they come. The pages are done
// only once every given address has its tab: a tab may report before the program knows which
// address it holds (the browser's start tab, or a page that loaded before the browser answered),
// and such a report is held until then.
class ScanProgress {
 public:
  ScanProgress(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // A given address has been opened in the tab `targetId`. Its tab may have reported already
  // (the page loaded before the browser answered): that report counts.
  void expect(const std::string& targetId) {
    std::lock_guard lock(mutex_);
    order_.push_back(targetId);
    std::optional<std::string>& line = pending_[targetId];
    auto early = early_.find(targetId);
    if (early != early_.end()) {
      if (!early->second.line) err_ << "dialora-browser: a tab closed before its page was scanned\n";
      line = early->second.line.value_or(std::string());
      failed_ = failed_ || early->second.failed;
      early_.erase(early);
      flushInOrder();
    }
  }
  // Every given address has been opened. The tabs `ignored` (the browser's start tabs, closed now)
  // report nothing; what other tabs reported meanwhile is printed. Returns true when every given
  // page has been dealt with.
  bool expectNoMore(const std::vector<std::string>& ignored = {}) {
    std::lock_guard lock(mutex_);
    allExpected_ = true;
    ignored_.insert(ignored.begin(), ignored.end());
    for (const auto& [id, early] : early_)
      if (!ignored_.count(id)) out_ << early.line.value_or(std::string());
    early_.clear();
    flushInOrder();
    return finished();
  }
  // A scan of the tab's page ended (count -1: the page could not be read); `details` are fields
  // added to its line after the count, each starting with a tab. Returns true when every given
  // page has been dealt with.
  bool scanned(const std::string& targetId, const std::string& url, int count,
               const std::string& details = {}) {
    std::lock_guard lock(mutex_);
    if (ignored_.count(targetId)) return finished();
    std::string line = count < 0 ? std::string()
                                 : url + '\t' + std::to_string(count) +
                                       details + '\n';
    if (count < 0) err_ << "dialora-browser: " << url << ": the page could not be read\n";
    auto it = pending_.find(targetId);
    if (it != pending_.end()) {
      if (count < 0) failed_ = true;
      if (!it->second) {
        it->second = line;
      } else {
        out_ << line;
      }
    } else if (!allExpected_) {
      if (!early_.count(targetId)) early_[targetId] = {line, count < 0};
      else out_ << line;
    } else {
      out_ << line;
    }
    flushInOrder();
    return finished();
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
    } else if (it == pending_.end() && !allExpected_ && !early_.count(targetId)) {
      early_[targetId] = {std::nullopt, true};
    }
    return finished();
  }
  bool allDone() {
    std::lock_guard lock(mutex_);
    return finished() && !failed_;
  }

 private:
  // What a tab reported before it was known to hold a given address.
  struct Early {
    std::optional<std::string> line;  // nothing: the tab closed before its page was scanned
    bool failed = false;
  };

  bool finished() const { return allExpected_ && next_ == order_.size(); }  // REQUIRES: mutex_
  void flushInOrder() {  // REQUIRES: mutex_ held
    while (next_ < order_.size() && pending_[order_[next_]]) out_ << *pending_[order_[next_++]];
    out_.flush();
  }

  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::string> order_;  // target ids of the given addresses, in order
  std::map<std::string, std::optional<std::string>> pending_;  // target id -> its first line
  std::map<std::string, Early> early_;  // reports of tabs not (yet) known, until allExpected_
  std::set<std::string> ignored_;  // tabs whose reports are dropped
  std::size_t next_ = 0;  // first entry of order_ not printed yet
  bool allExpected_ = false;  // every given address has its tab
  bool failed_ = false;
};

}  // namespace dialora
