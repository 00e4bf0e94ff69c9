/*
 * Builds the PageScanner from stored settings: the custom pattern together with whether its read
 * returned 0, and the text-length limit, which stays kDefaultMaxTextLength when unreadable.
 */
#include <string>

#include "config/registry/registry_store.h"
#include "engine/scanner/page_scanner.h"

namespace dialora {

PageScanner loadPageScanner() {
  std::string custom;
  const bool customRead = ReadCustomRegExp(custom) == 0;
  NumberPatterns patterns = loadPatterns(customRead, custom);
  std::uint32_t maxTextLength = kDefaultMaxTextLength;
  std::uint32_t value = 0;
  if (ReadMaxHtmlToAnalyse(value) == 0) maxTextLength = value;
  return PageScanner(std::move(patterns), maxTextLength);
}

}  // namespace dialora
