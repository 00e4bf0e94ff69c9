/*
 * Holds a table of end-to-end scanner cases and a runner that checks one case against pages opened
 * by any DocumentOpener. buildCases fills the table, and scannerCases builds it once and hands it
 * out. runScannerCase writes a case's page and its extra files into a temporary folder and opens
 * the page. It runs scanRequest the set number of times, against a generation counter that can
 * turn stale after a set number of reads. It then checks each field the case's expectation sets,
 * and returns every mismatch as text instead of asserting, so the caller decides how to report
 * them.
 */
#include "engine/scanner/scanner_cases.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "engine/patterns/number_patterns.h"
#include "engine/scanner/page_scanner.h"
#include "engine/scanner/sync_context.h"
#include "testing/temp_folder.h"

namespace dialora::scanner_cases {

namespace {

// The marker as a browser serialises it after the scanner wrote it.
std::string M(int n, const std::string& number) {
  // The id is in double quotes, as the page serialises it, and the content comes from
  // markerContent.
  return "<span id=\"PhoneParser_" + std::to_string(n) + "\">" + markerContent(number) + "</span>";
}

// A page of exactly `size` bytes: the body holds "Call 555-1234 now" in a paragraph, and a comment
// fills the page up to the size.
std::string pageOfSize(std::size_t size) {
  // The filler is `size` minus the head and the tail, so `size` must be at least the two together.
  const std::string head = "<!DOCTYPE html><html><head></head><body><p>Call 555-1234 now</p><!--";
  const std::string tail = "--></body></html>";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Expectation fields left unset are not checked. A count of 1 means the body walk found something,
// not that there was one marker.
std::vector<ScannerCase> buildCases() {
  std::vector<ScannerCase> cases;
  auto add = [&](ScannerCase c) { cases.push_back(std::move(c)); };

  add({.name = "a number in the body's own text is wrapped",
       .page = "<body>Call 555-1234 today</body>",
       .expect = {.count = 1,
                  .bodyHtml = "Call <span id=\"PhoneParser_0\">5<!-- -->55-1<!-- -->234</span> today",
                  .validSize = "true",
                  .completed = true}});

  // The second marker takes the next number after the first within the same text.
  add({.name = "two numbers in one text get markers 0 and 1",
       .page = "<body>Call 555-1234 or 555-9876 now</body>",
       .expect = {.count = 1,
                  .bodyHtml = "Call " + M(0, "555-1234") + " or " + M(1, "555-9876") + " now"}});

  // Marker 0 is already in the page, so the new marker takes 1.
  add({.name = "a marker id already in the page is not used again",
       .page = "<body><p><i id=\"PhoneParser_0\">x</i></p><p>Call 555-1234 now</p></body>",
       .expect = {.count = 1,
                  .bodyHtml = "<p><i id=\"PhoneParser_0\">x</i></p><p>Call " + M(1, "555-1234") +
                              " now</p>"}});

  // After the input the segment starts with the blank, which the number's optional leading
  // separator takes into the match: nothing before a segment is visible to the search.
  add({.name = "skip tags, comments and fields are left alone",
       .page = "<body><p>Call <a href=\"tel:5551234\">555-1234</a> or 555-9876 now "
               "<!-- 555-2222 --></p><textarea>555-3333</textarea><code>555-4444</code>"
               "<script>var n = \"555-5555\";</script>"
               "<p><input value=\"555-6666\"> 555-7777 now</p></body>",
       .expect = {.count = 1,
                  .bodyHtml = "<p>Call <a href=\"tel:5551234\">555-1234</a> or " +
                              M(0, "555-9876") + " now <!-- 555-2222 --></p>"
                              "<textarea>555-3333</textarea><code>555-4444</code>"
                              "<script>var n = \"555-5555\";</script>"
                              "<p><input value=\"555-6666\">" + M(1, " 555-7777") + " now</p>"}});

  // The parser drops the newline right after "<pre>", so it is missing from the result. The date
  // on the next line is not a number and stays as it was.
  add({.name = "a pre is replaced whole and keeps its tags",
       .page = "<body><pre class=\"fax\">\nFax: 555.321.7654\nRef: 2008-05-14</pre></body>",
       .expect = {.count = 1,
                  .bodyHtml = "<pre class=\"fax\">Fax: " + M(0, "555.321.7654") +
                              "\nRef: 2008-05-14</pre>"}});

  // The element's own text is searched in pieces around its children: "555-" and " now" on either
  // side, and "1234" alone inside the b. No piece holds a whole number.
  add({.name = "a number split by a child element is not found",
       .page = "<body><p>Call 555-<b>1234</b> now</p></body>",
       .expect = {.count = 0, .bodyHtml = "<p>Call 555-<b>1234</b> now</p>"}});

  // The div's visible text, which includes its child's text, is over 100 bytes, so the div is not
  // rewritten. The 17-byte paragraph inside it is.
  add({.name = "text longer than maxTextLength is not rewritten, its children are",
       .page = "<body><div>Our front desk answers on 555-1234 every day and is glad to help "
               "with any question about your visit.<p>Ring 555-9876 now</p></div></body>",
       .maxTextLength = 100,
       .expect = {.count = 1,
                  .bodyHtml = "<div>Our front desk answers on 555-1234 every day and is glad to "
                              "help with any question about your visit.<p>Ring " +
                              M(0, "555-9876") + " now</p></div>"}});

  // The verdict already on the body is respected: it stays "false" and nothing is scanned.
  add({.name = "a body marked kovraValidSize=false is not scanned",
       .page = "<body kovraValidSize=\"false\">Call 555-1234 now</body>",
       .expect = {.count = 0, .bodyHtml = "Call 555-1234 now", .validSize = "false"}});

  // With this case and the next, the limit of 1048576 bytes is inclusive: a page of exactly that
  // size is scanned, and one more byte stops the scan.
  add({.name = "a page of 1,048,576 bytes is scanned",
       .page = pageOfSize(1048576),
       .expect = {.count = 1,
                  .bodyContains = {"<p>Call " + M(0, "555-1234") + " now</p>"},
                  .validSize = "true"}});

  add({.name = "a page of 1,048,577 bytes is not scanned",
       .page = pageOfSize(1048577),
       .expect = {.count = 0,
                  .bodyContains = {"<p>Call 555-1234 now</p>"},
                  .bodyLacks = {"PhoneParser_"},
                  .validSize = "false"}});

  // Nothing is scanned and the size verdict is never written, so the editable state is checked
  // before the page size. The frame stays unmarked too.
  add({.name = "an editable body leaves the page and its frames unscanned",
       .page = "<body contenteditable=\"true\"><p>Call 555-1234 now</p>"
               "<iframe src=\"frame.html\"></iframe></body>",
       .files = {{"frame.html", "<body><p>Call 555-9876 now</p></body>"}},
       .expect = {.count = 0,
                  .bodyLacks = {"PhoneParser_"},
                  .frameBodyHtml = {"<p>Call 555-9876 now</p>"},
                  .validSize = ""}});

  // The whole editable subtree is passed over, and the sibling paragraph still gets marker 0.
  add({.name = "an editable element is skipped with everything inside it",
       .page = "<body><div contenteditable=\"true\"><p>Call 555-1234 now</p></div>"
               "<p>Call 555-9876 now</p></body>",
       .expect = {.count = 1,
                  .bodyHtml = "<div contenteditable=\"true\"><p>Call 555-1234 now</p></div>"
                              "<p>Call " + M(0, "555-9876") + " now</p>"}});

  // The markers from the first scan are met, not added again, and the second scan still reports 1.
  add({.name = "scanning again adds no markers",
       .page = "<body>Call 555-1234 or 555-9876 now</body>",
       .scans = 2,
       .expect = {.count = 1,
                  .bodyHtml = "Call " + M(0, "555-1234") + " or " + M(1, "555-9876") + " now"}});

  // The eleventh generation read is the check just after the first paragraph is written; from
  // the twelfth on the page reports a new generation.
  add({.name = "a page going stale in the middle of a scan gets no further HTML",
       .page = "<body><p>Call 555-1234 now</p><p>Call 555-9876 now</p></body>",
       .staleAfterReads = 11,
       .expect = {.count = 0,
                  .bodyHtml = "<p>Call " + M(0, "555-1234") + " now</p><p>Call 555-9876 now</p>",
                  .aborted = true}});

  // Each frame's markers start again at 0. The count of 3 is 1 for the body and 1 for each frame.
  add({.name = "frames are scanned with their own marker counters",
       .page = "<body><p>Call 555-1234 now</p><iframe src=\"frame.html\"></iframe>"
               "<iframe srcdoc=\"<p>Ring 555-2222 now</p>\"></iframe></body>",
       .files = {{"frame.html",
                  "<body><p>Toronto: 416-555-0142, opened 2008-05-14</p></body>"}},
       .expect = {.count = 3,
                  .bodyContains = {"<p>Call " + M(0, "555-1234") + " now</p>"},
                  .frameBodyHtml = {"<p>Toronto: " + M(0, "416-555-0142") +
                                        ", opened 2008-05-14</p>",
                                    "<p>Ring " + M(0, "555-2222") + " now</p>"}}});

  // Year ranges, dates and dotted addresses all fail acceptance, so nothing is wrapped.
  add({.name = "years, dates and addresses are not numbers",
       .page = "<body><p>Open 1999-2008, new wing 2008-05-14, kiosk 192.168.100.200 today</p></body>",
       .expect = {.count = 0,
                  .bodyHtml = "<p>Open 1999-2008, new wing 2008-05-14, kiosk 192.168.100.200 "
                              "today</p>"}});

  // Only the cell holding the number is rewritten. A number separated by spaces is accepted.
  add({.name = "a table cell is rewritten",
       .page = "<body><table><tbody><tr><td>Billing</td><td>555 987 6543</td></tr></tbody>"
               "</table></body>",
       .expect = {.count = 1,
                  .bodyHtml = "<table><tbody><tr><td>Billing</td><td>" + M(0, "555 987 6543") +
                              "</td></tr></tbody></table>"}});

  // The number sits in the b's own text, so it is wrapped inside the b, and the paragraph's own
  // text is left alone.
  add({.name = "a number inside an inline child is wrapped there",
       .page = "<body><p>Text <b>Call 555-1234</b> end</p></body>",
       .expect = {.count = 1, .bodyHtml = "<p>Text <b>Call " + M(0, "555-1234") + "</b> end</p>"}});

  // The entity stays escaped, and the br and the line break stay between the two markers, so the
  // rewritten text keeps every piece in its place.
  add({.name = "entities and line breaks around children keep their place",
       .page = "<body><p>Tom &amp; Jerry on 555-1234<br>or\n555-9876 now</p></body>",
       .expect = {.count = 1,
                  .bodyHtml = "<p>Tom &amp; Jerry on " + M(0, "555-1234") + "<br>or\n" +
                              M(1, "555-9876") + " now</p>"}});

  // The nested repetition over 34 digits makes the pattern library give up. The request ends as
  // not completed, with no count and the page unchanged.
  add({.name = "a pattern beyond the regex library's limits ends the request only",
       .page = "<body><p>Call 5555555555555555555555555555555555 now</p></body>",
       .customPattern = "(\\d+\\d+)+z",
       .expect = {.count = 0,
                  .bodyHtml = "<p>Call 5555555555555555555555555555555555 now</p>",
                  .completed = false}});

  return cases;
}

// A generation counter that moves on after a given number of reads.
class StaleAfterReads : public SyncContext {
 public:
  // With no count, every read gives 0, which matches the expected generation 0, so the page never
  // goes stale. With 11, reads one to eleven give 0 and every later read gives 1. The field is
  // mutable because current() is const.
  explicit StaleAfterReads(std::optional<int> reads) : left_(reads) {}
  std::int32_t current() const override {
    if (!left_) return 0;
    if (*left_ > 0) {
      --*left_;
      return 0;
    }
    return 1;
  }

 private:
  mutable std::optional<int> left_;
};

using testing::TempFolder;

// A failure is checked first, so a failed read and an empty answer show differently.
std::string show(const DomResult<std::string>& r) {
  if (r.failed()) return "<failed>";
  return r.available() ? r.value() : "<nothing>";
}

std::string bodyHtmlOf(Document& doc) {
  DomResult<ElementPtr> body = doc.body();
  if (!body.available()) return "<no body>";
  return show(body.value()->innerHTML());
}

// Walks the enumerator until it yields nothing and skips objects that are not browsers. A frame
// without a document still takes its place as "<no document>", so the frames keep their positions
// for comparison.
std::vector<std::string> frameBodies(Document& doc) {
  std::vector<std::string> out;
  DomResult<EmbeddedObjectEnumeratorPtr> objects = doc.embeddedObjects();
  if (!objects.available()) return out;
  while (true) {
    DomResult<EmbeddedObjectPtr> object = objects.value()->next();
    if (!object.available()) break;
    if (!object.value()->isBrowser()) continue;
    DomResult<DocumentPtr> frame = object.value()->document();
    out.push_back(frame.available() ? bodyHtmlOf(*frame.value()) : "<no document>");
  }
  return out;
}

// Keeps the first and last 300 bytes of long texts, so a mismatch on a page of a megabyte stays
// readable.
std::string shorten(const std::string& s) {
  return s.size() <= 600 ? s : s.substr(0, 300) + " ... " + s.substr(s.size() - 300);
}

}  // namespace

// The function-local static is built on the first call only.
const std::vector<ScannerCase>& scannerCases() {
  static const std::vector<ScannerCase> cases = buildCases();
  return cases;
}

// Setup failures return a single problem and no scan is run.
std::vector<std::string> runScannerCase(const ScannerCase& c, const DocumentOpener& open) {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& what, const std::string& expected,
                     const std::string& actual) {
    problems.push_back(what + ": expected [" + shorten(expected) + "], got [" + shorten(actual) +
                       "]");
  };

  TempFolder folder;
  if (folder.path().empty()) return {"cannot make a temporary folder"};
  if (folder.write("page.html", c.page).empty()) return {"cannot write the page"};
  for (const PageFile& f : c.files) {
    if (folder.write(f.name, f.content).empty()) return {"cannot write " + f.name};
  }

  // One scanner serves every scan of the case, so a second scan meets the markers of the first.
  PageScanner scanner(c.customPattern ? loadPatterns(true, *c.customPattern)
                                      : loadPatterns(false, ""),
                      c.maxTextLength);
  {
    DocumentPtr doc = open(folder.path() + "/page.html");
    if (!doc) return {"the page did not open"};
    StaleAfterReads generation(c.staleAfterReads);
    ScanRequestResult result;
    // Every request expects generation 0. Only the last request's result is kept and checked.
    for (int i = 0; i < c.scans; ++i) result = scanner.scanRequest(*doc, &generation, 0);

    const Expectation& e = c.expect;
    // Each check runs only when the expectation sets its field.
    if (e.count && result.count != *e.count) {
      problem("count", std::to_string(*e.count), std::to_string(result.count));
    }
    if (e.completed && result.completed != *e.completed) {
      problem("completed", *e.completed ? "yes" : "no", result.completed ? "yes" : "no");
    }
    if (e.aborted && scanner.aborted() != *e.aborted) {
      problem("aborted", *e.aborted ? "yes" : "no", scanner.aborted() ? "yes" : "no");
    }
    const std::string body = bodyHtmlOf(*doc);
    if (e.bodyHtml && body != *e.bodyHtml) problem("body", *e.bodyHtml, body);
    for (const std::string& piece : e.bodyContains) {
      if (body.find(piece) == std::string::npos) problem("body holding", piece, body);
    }
    for (const std::string& piece : e.bodyLacks) {
      if (body.find(piece) != std::string::npos) problem("body without", piece, body);
    }
    if (!e.frameBodyHtml.empty()) {
      std::vector<std::string> frames = frameBodies(*doc);
      if (frames.size() != e.frameBodyHtml.size()) {
        problem("frames", std::to_string(e.frameBodyHtml.size()), std::to_string(frames.size()));
      } else {
        for (std::size_t i = 0; i < frames.size(); ++i) {
          if (frames[i] != e.frameBodyHtml[i]) {
            problem("frame " + std::to_string(i) + " body", e.frameBodyHtml[i], frames[i]);
          }
        }
      }
    }
    // The attribute is read with kAttributeAnyCase. An unreadable value shows as "<failed>", and a
    // page without a body shows as "<no body>".
    if (e.validSize) {
      std::string actual = "<no body>";
      if (DomResult<ElementPtr> b = doc->body(); b.available()) {
        DomResult<DomValue> v = b.value()->getAttribute(kValidSizeAttribute, kAttributeAnyCase);
        actual = v.available() ? v->toText() : "<failed>";
      }
      if (actual != *e.validSize) problem("kovraValidSize", *e.validSize, actual);
    }
  }  // the document goes before its folder
  return problems;
}

}  // namespace dialora::scanner_cases
