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
 private:
  std::string callUrl(const std::string& number, bool withDigest) const;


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
  // The call URL for the number as it stands in the page, digest included (the one place it is
  // built). Only the add-on's privileged side may load it; it never goes into a page.
  std::string buildCallUrl(const std::string& number) const;
  // The same address with an empty digest ("shapass=" and nothing after it): what a call link's
  // "targetURL" carries, since every script of the page can read it.
  std::string buildPageCallUrl(const std::string& number) const;
  // The full call URL for a press on a link whose "targetURL" reads `linkUrl`: rebuilt from the
  // link's dial string, and only when the rest of `linkUrl` is exactly what this pass would have
  // written (a page cannot steer the digest to another server or other parameters). Empty when
  // it is not such a link.
  std::string callUrlForLink(const std::string& linkUrl) const;
  // Whether converted links carry the digest in "targetURL" (as the plain markup form has it).
  // Off by default; only a tool that prints a page for its user turns it on, on request.
  void setDigestInPage(bool on) { digestInPage_ = on; }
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
  bool digestInPage_ = false;
  std::vector<std::uint16_t> convertedMarkers_;
};

// Replaces every occurrence of `placeholder` in `text` by `value`, taken literally (a "$1" or "\"
// in the value arrives unchanged). Occurrences inside an inserted value are not looked at again.
void ReplacePlaceholder(std::string& text, const std::string& placeholder, const std::string& value);

}  // namespace dialora
