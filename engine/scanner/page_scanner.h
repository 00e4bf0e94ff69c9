// The page text scanner: walks a page's document (its body's element tree and the documents of its
// frames), finds telephone numbers in the text that stands directly inside each element and wraps
// each accepted number in a marker span <span id='PhoneParser_N'>...</span>.
//
// It reaches the page only through the document interface (platform/dom/document.h), so it runs
// the same on the in-process document and on a live browser page. The walk is iterative: a page
// nested tens of thousands of elements deep costs heap, not stack.
//
// Threads: a scanner belongs to the thread that runs the scans (the add-on's worker). The page may
// change between any two document calls; the generation checks notice it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine/patterns/number_patterns.h"
#include "engine/scanner/sync_context.h"
#include "platform/dom/document.h"

namespace dialora {

// What scanElementText found.
enum class TextScanOutcome : int {
  failed = -1,          // the visible text or HTML cannot be read, or a child cannot be fetched
  nothingToDo = 0,      // no candidate, stale page, no children list, or a "pre" not splittable
  tooLong = 1,          // the visible text or the HTML is longer than maxTextLength
  found = 2,            // count pass: a number seen; rewrite pass: markers written into output
  noneFound = 3,        // no number (count pass) or no accepted number (rewrite pass)
  childNotLocated = 4,  // a child's HTML cannot be found inside the element's HTML
};

// The two passes of scanElementText.
enum class TextScanMode { countOnly, rewrite };

// Marker ids are this prefix and a decimal number.
inline constexpr std::string_view kMarkerIdPrefix = "PhoneParser_";
// The body attribute that records the page-size verdict.
inline constexpr char kValidSizeAttribute[] = "kovraValidSize";
// Pages larger than this many bytes are not scanned.
inline constexpr long kMaxPageSize = 1048576;
// maxTextLength when MaxHtmlToAnalyse is missing or not a number.
inline constexpr std::uint32_t kDefaultMaxTextLength = 10240;

// Where findChildMarkup found its needle: [begin, end) of the haystack.
struct MarkupSpan {
  std::size_t begin;
  std::size_t end;
  friend bool operator==(const MarkupSpan&, const MarkupSpan&) = default;
};

// Result of one scan request.
struct ScanRequestResult {
  int count = 0;           // what scanDocument returned (0 when the scan was ended by an error)
  bool completed = false;  // false when an error of the pattern library ended the scan
};

class PageScanner {
 public:
  // A scanner with the given patterns and text limit, and the standard skip tags.
  PageScanner(NumberPatterns patterns, std::uint32_t maxTextLength);

  // Sets the generation source and the generation the request expects, and clears the abort
  // flag. With no source the page is never stale.
  void beginRequest(const SyncContext* source, std::int32_t expectedGeneration);

  // One whole request: beginRequest, then scanDocument. An exception of the pattern library (a
  // custom pattern beyond the regular-expression library's complexity limit) ends the scan; HTML
  // already written stays, and the result says the scan did not complete.
  ScanRequestResult scanRequest(Document& document, const SyncContext* source,
                                std::int32_t expectedGeneration);

  // 1 if the body walk of `document` found anything, else 0, plus the results of its frames.
  // Throws std::runtime_error when the pattern library gives up on a text.
  int scanDocument(Document& document);
  // Whether the page is small enough to scan; records the verdict on the body.
  bool checkPageSize(Document& document, Element& body);
  // Scans `element` and everything below it; > 0 when markers were written or met.
  int scanElement(Document& document, Element& element, int& counter);
  // One pass over the text directly inside `element`.
  TextScanOutcome scanElementText(Document& document, Element& element, int& counter,
                                  std::string& output, TextScanMode mode);
  // Wraps the accepted numbers of `text` in markers numbered from `counter` on; returns how many.
  // With a document, each marker takes the first number from `counter` on whose id the document
  // lacks, so that no two elements of the page share a marker id.
  int wrapNumbers(std::string_view text, int& counter, std::string& output,
                  Document* document = nullptr);
  // The lowest marker number >= start (0 for a negative start) whose id the document lacks.
  int firstFreeMarker(Document& document, int start);
  // Finds `needle` in `haystack` from `from` on, ignoring every CR and LF in both texts.
  static std::optional<MarkupSpan> findChildMarkup(std::string_view haystack,
                                                   std::string_view needle, std::size_t from);

  // The marker for `number` with marker number `n`.
  static std::string marker(std::string_view number, int n);

  const NumberPatterns& patterns() const { return patterns_; }
  const std::set<std::string, std::less<>>& skipTags() const { return skipTags_; }
  std::uint32_t maxTextLength() const { return maxTextLength_; }
  bool aborted() const { return abort_; }

 private:
  // True (and the abort flag set) when the page is no longer the expected generation.
  bool stale();
  bool tooLong(const std::string& text) const { return text.size() > maxTextLength_; }
  // Steps of scanElement before its children loop. Gives the element's final result, or nothing
  // with `children` and `result` set when its children are to be walked.
  std::optional<int> enterElement(Document& document, Element& element, int& counter,
                                  ElementCollectionPtr& children, int& result);
  // One segment of an element's own HTML, counted or rewritten into `out`.
  void handleSegment(Document& document, std::string_view segment, int& counter, int& n,
                     std::string& out, TextScanMode mode);

  std::set<std::string, std::less<>> skipTags_;  // lowercase tag names never scanned
  NumberPatterns patterns_;
  std::uint32_t maxTextLength_;                 // longest text or HTML analysed, in bytes
  const SyncContext* source_ = nullptr;         // the page's generation counter, per request
  std::int32_t expected_ = 0;                   // the generation the request carries
  bool abort_ = false;                          // set when the page went stale; per request
};

// The scanner as the worker builds it when it starts: the patterns with the per-user CustomRegExp,
// and maxTextLength from the per-user MaxHtmlToAnalyse (10240 when missing or not a DWORD).
PageScanner loadPageScanner();

}  // namespace dialora
