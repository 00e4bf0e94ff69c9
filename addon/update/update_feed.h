// Reading the update feed: the add-on's entry of an XML document of products.
// Any thread; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace dialora {

// The elements of the entry "./products/product[@code='dialoraiemodule']", each the text of the
// first matching element with white space around it removed; absent when no element matches.
struct UpdateFeedEntry {
  bool found = false;  // the entry itself exists
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> released;
  std::optional<std::string> downloadPage;
  std::optional<std::string> downloadLink;
};

// Parses `bytes` (the body up to its first zero byte) as an XML document, the character encoding
// taken from its declaration or byte-order mark, and reads the entry. The parser never loads
// anything (no network, no external entity, no external DTD) and does not expand entities; a
// document that declares a DTD at all is refused, as the feed needs none. False when the text is
// not a well-formed document or is refused.
bool ReadUpdateFeed(const char* bytes, std::size_t length, UpdateFeedEntry& entry);

}  // namespace dialora
