// The call-link pass: turns the marker spans the page scanner left in a document into call links
// whose "targetURL" attribute holds the call URL of the user's telephony server.
//
// Threads: a CallLinks belongs to its tab's loop thread, which owns the document; the worker never
// touches the templates, applyInterrupted or convertedMarkers. The page generation is read
// without a lock (it is atomic).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dialora {

class Document;
class SyncContext;
class SettingsData;

// The call-link pass of one Browser Helper Object: its two templates, the applyInterrupted flag
// and the convertedMarkers list. Owner thread: the tab's loop.
class CallLinks {
 public:
  // `settings` is the object's own settings copy; it outlives this.
  explicit CallLinks(SettingsData& settings);
  CallLinks(const CallLinks&) = delete;
  CallLinks& operator=(const CallLinks&) = delete;

  // Loads the two built-in templates and fills the image placeholders of the ordinary one with
  // the file URLs of the installed images. Returns 0, or -1 when a template or one of the three
  // image values is missing (the object's start-up then fails).
  int prepareLinkTemplates();
  // True when the document's address begins with "https" in any letter case, or cannot be read.
  bool isSecurePage(Document& document) const;
  // The call URL for the number as it stands in the page (the one place it is built).
  std::string buildCallUrl(const std::string& number) const;
  // Replaces the markers "PhoneParser_0" ... of `document` by call links, running the page
  // injection before the first one. Stops without writing when `generation` no longer reads
  // `expected`. Returns 0, or -1 when the injection or reading a marker fails.
  int convertMarkers(Document& document, SyncContext& generation, std::int32_t expected,
                     bool secure);
  // Set when the last pass stopped because the page went stale; cleared when a pass ends normally.
  bool applyInterrupted() const { return applyInterrupted_; }
  // Marker numbers of the call links the passes saw; emptied by the caller before a series of
  // passes over a page and its frames.
  std::vector<std::uint16_t>& convertedMarkers() { return convertedMarkers_; }
  const std::string& linkTemplate() const { return linkTemplate_; }
  const std::string& secureLinkTemplate() const { return secureLinkTemplate_; }

 private:
  SettingsData& settings_;
  std::string linkTemplate_;        // ordinary pages, image placeholders filled
  std::string secureLinkTemplate_;  // https pages, as stored
  bool applyInterrupted_ = false;
  std::vector<std::uint16_t> convertedMarkers_;
};

// Replaces every occurrence of `placeholder` in `text` by `value`, taken literally (a "$1" or "\"
// in the value arrives unchanged). Occurrences inside an inserted value are not looked at again.
void ReplacePlaceholder(std::string& text, const std::string& placeholder, const std::string& value);

}  // namespace dialora
