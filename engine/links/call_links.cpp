/*
 * Turns the numbered marker elements a scan left in a document into call links, and builds the
 * call URLs those links and a pressed link use. prepareLinkTemplates must run first:
 * convertMarkers copies the loaded template for each marker and fills its __id__, __url__,
 * __phonenumber__ and __seconds__ placeholders. URLs are assembled from the shared SettingsData in
 * a fixed parameter order, and callUrlForLink accepts a link only when rebuilding it from its own
 * dial string reproduces it exactly. The page generation is read before each marker and again just
 * before writing, so a page that went stale is not written further.
 */
#include "engine/links/call_links.h"

#include <cstdio>

#include "addon/injection/page_support.h"
#include "config/install/install_utils.h"
#include "config/registry/registry_store.h"
#include "config/settings/settings_data.h"
#include "engine/patterns/number_patterns.h"
#include "engine/resources/hook_resources.h"
#include "engine/scanner/sync_context.h"
#include "platform/dom/document.h"
#include "text/ascii.h"

namespace dialora {
namespace {

// Resource ids of the two link templates; only the ordinary one has its image placeholders filled.
constexpr int kLinkTemplateResource = 210;        // ordinary pages
constexpr int kSecureLinkTemplateResource = 211;  // https pages
// The image values under "...\imgs", in the order their placeholders are filled.
constexpr const char* kImageValues[] = {"voip_extension_start", "voip_extension_middle",
                                        "voip_extension_end"};
// The loop stops only when count > 250, so PhoneParser_250 is still looked at and 251 is not.
constexpr std::uint16_t kLastMarker = 250;  // ids above this are never looked at
constexpr std::uint16_t kGapLimit = 10;     // a missing id below this may end the pass
// convertMarkers does nothing while the host is shorter than this; e.g. "http:/" (6 bytes) is
// turned away.
constexpr std::size_t kShortestHost = 7;    // "http://" and nothing else is no host

// "PhoneParser_" plus at most ten digits of an unsigned fits the 32-byte buffer.
std::string markerId(unsigned n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "PhoneParser_%u", n);
  return buffer;
}

}  // namespace

void ReplacePlaceholder(std::string& text, const std::string& placeholder,
                        const std::string& value) {
  // An empty placeholder would match at every position; the text is left unchanged instead.
  if (placeholder.empty()) return;
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(placeholder, from);
    if (at == std::string::npos) break;
    // The result is built in a separate string while only the original text is searched, so an
    // inserted value is never scanned: "__x__" replaced by "__x__" stays "__x__".
    out.append(text, from, at - from);
    out += value;
    from = at + placeholder.size();
  }
  // `from` is still 0 only when nothing matched (a match at 0 moves it to the placeholder's
  // length), so the text is left without copying.
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

CallLinks::CallLinks(SettingsData& settings) : settings_(settings) {}

int CallLinks::prepareLinkTemplates() {
  // Both templates must load; the first failure returns -1 before the image names are read.
  if (LoadCustomResource(dialoraHookResources(), kLinkTemplateResource, linkTemplate_) != 0) {
    return -1;
  }
  if (LoadCustomResource(dialoraHookResources(), kSecureLinkTemplateResource,
                         secureLinkTemplate_) != 0) {
    return -1;
  }
  // All three names are read before any replacement, so a missing value leaves the ordinary
  // template unfilled.
  std::string names[3];
  for (int i = 0; i < 3; ++i) {
    if (ReadImageName(kImageValues[i], names[i]) != 0) return -1;
  }
  for (int i = 0; i < 3; ++i) {
    std::string url;
    ImageFileUrl(names[i], url);
    // Only the ordinary template takes image URLs; the secure one stays as loaded.
    ReplacePlaceholder(linkTemplate_, kImageValues[i], url);
  }
  return 0;
}

bool CallLinks::isSecurePage(Document& document) const {
  DomResult<std::string> url = document.url();
  // An address that cannot be read counts as secure.
  if (!url.available()) return true;
  return text::LowerAscii(url.value()).starts_with("https");
}

std::string CallLinks::buildCallUrl(const std::string& number) const {
  return callUrl(number, true);
}

std::string CallLinks::buildPageCallUrl(const std::string& number) const {
  return callUrl(number, false);
}

std::string CallLinks::callUrlForLink(const std::string& linkUrl) const {
  constexpr std::string_view kPhone = "&phone=";
  // The last "&phone=" in the link is taken; the dial string runs from it to the next '&' or the
  // end.
  const std::size_t at = linkUrl.rfind(kPhone);
  if (at == std::string::npos) return {};
  std::string phone = linkUrl.substr(at + kPhone.size());
  phone = phone.substr(0, phone.find('&'));
  // The dial string is the only part the link may choose; it cannot open a parameter of its own.
  if (phone.empty() || phone.size() > 64) return {};
  for (char c : phone) {
    // Rejects blanks and control bytes, '#', '%', DEL and every byte above it, so e.g. "5551234#x"
    // or "5551234%26x=1" gives an empty result.
    if (c <= ' ' || c == '#' || c == '%' || static_cast<unsigned char>(c) >= 0x7F) return {};
  }
  // The link must equal one of the two forms rebuilt from its dial string with the current
  // settings; a different host, an added "&from=9" or a changed user fails. The answer is always
  // the digest form.
  if (linkUrl != buildPageCallUrl(phone) && linkUrl != buildCallUrl(phone)) return {};
  return buildCallUrl(phone);
}

// Parameters follow in a fixed order, with "&from=" only when an extension is set; settings values
// are appended without escaping.
std::string CallLinks::callUrl(const std::string& number, bool withDigest) const {
  std::string url = settings_.GetHost();
  url += "/callapi/callapi.php?shapass=";
  if (withDigest) url += settings_.GetAuthData();
  url += "&user=";
  url += settings_.GetUsername();
  url += "&interactive=yes&style=plugin&request=newcall&callerid=";
  url += settings_.GetCaller();
  url += "&timeout=";
  url += std::to_string(settings_.GetSeconds());
  url += "&phone=";
  // dialString reduces the number, e.g. "(555) 123-4567" to "5551234567", as the tests show.
  url += dialString(number);
  const std::string extension = settings_.GetExtensionNumber();
  if (!extension.empty()) {
    url += "&from=";
    url += extension;
  }
  return url;
}

int CallLinks::convertMarkers(Document& document, SyncContext& generation, std::int32_t expected,
                              bool secure) {
  // Without host or user the pass returns 0 at once, touching neither the document nor
  // applyInterrupted_.
  if (settings_.GetHost().size() < kShortestHost || settings_.GetUsername().empty()) return 0;
  std::uint16_t count = 0;
  bool convertedAny = false;
  bool injected = false;
  while (true) {
    // Running past id 250 counts as a normal end.
    if (count > kLastMarker) {
      applyInterrupted_ = false;
      return 0;
    }
    // Checked before every lookup: once the generation has moved, the pass stops with the flag
    // set; markers converted earlier in it stay converted.
    if (generation.current() != expected) {
      applyInterrupted_ = true;
      return 0;
    }
    const std::string id = markerId(count);
    DomResult<ElementPtr> found = document.getElementById(id);
    if (!found.available()) {
      // The gap rules: a missing id from 0 to 8 ends the pass, 9 ends it once something was
      // converted, and from 10 on the pass goes on to the next id.
      if (convertedAny && count < kGapLimit) {
        applyInterrupted_ = false;
        return 0;
      }
      ++count;
      // `count` already names the next id here, so a gap at 9 with nothing converted gives 10 and
      // the pass goes on.
      if (!convertedAny && count < kGapLimit) {
        applyInterrupted_ = false;
        return 0;
      }
      continue;
    }
    Element& marker = *found.value();
    // The page support is injected only once a marker is found, so a page without markers is left
    // untouched; a failure returns -1 without changing the flag.
    if (!injected) {
      if (InjectPageSupport(document, secure) != 0) return -1;
      injected = true;
    }
    DomResult<DomValue> target = marker.getAttribute("targetURL", kAttributeAnyCase);
    // A non-empty targetURL marks a link made by an earlier pass: its id is recorded again but
    // nothing is rewritten.
    if (target.available() && !target->isNull() && !target->isEmpty()) {
      // Already a call link (a pass before this one made it).
      convertedMarkers_.push_back(count);
      ++count;
      continue;
    }
    DomResult<std::string> number = marker.innerText();
    // Returning -1 here keeps the links already converted in this pass.
    if (!number.available()) return -1;

    std::string markup = secure ? secureLinkTemplate_ : linkTemplate_;
    ReplacePlaceholder(markup, "__id__", id);
    // The digest form goes into the page only when setDigestInPage turned it on.
    ReplacePlaceholder(markup, "__url__", digestInPage_ ? buildCallUrl(number.value())
                                                       : buildPageCallUrl(number.value()));
    ReplacePlaceholder(markup, "__phonenumber__", displayText(number.value()));
    ReplacePlaceholder(markup, "__seconds__", std::to_string(settings_.GetSeconds()));
    // Checked again after the reads above and just before the one write, so a generation that
    // moved meanwhile still leaves this marker as it was.
    if (generation.current() != expected) {
      applyInterrupted_ = true;
      return 0;
    }
    // The template carries __id__, so the new link keeps the marker's id and a later pass finds
    // it.
    marker.setOuterHTML(markup);
    convertedMarkers_.push_back(count);
    convertedAny = true;
    ++count;
  }
}

}  // namespace dialora
