#include "addon/update/update_feed.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <cstring>
#include <memory>

namespace dialora {
namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// What the feed's parser may do: nothing beyond the bytes given. Entities are left as they are
// (no XML_PARSE_NOENT), no DTD is loaded (no XML_PARSE_DTDLOAD) and the network is never used.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

// White space around an element's text (pretty-printed feeds indent it) is no part of the value.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The first node `path` selects from the document node, or null.
xmlNode* FirstNode(xmlXPathContext* context, const char* path) {
  std::unique_ptr<xmlXPathObject, ObjectFree> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context));
  if (!result || result->type != XPATH_NODESET || xmlXPathNodeSetIsEmpty(result->nodesetval)) {
    return nullptr;
  }
  return xmlXPathNodeSetItem(result->nodesetval, 0);
}

std::optional<std::string> ElementText(xmlXPathContext* context, const char* path) {
  xmlNode* node = FirstNode(context, path);
  if (node == nullptr) return std::nullopt;
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return Trimmed(text);
}

}  // namespace

bool ReadUpdateFeed(const char* bytes, std::size_t length, UpdateFeedEntry& entry) {
  // The feed text ends at its first zero byte.
  if (const void* zero = std::memchr(bytes, 0, length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
  }
  if (length > INT_MAX) return false;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(bytes, static_cast<int>(length), "update-feed.xml", nullptr, kParseOptions));
  if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) return false;
  // A DTD can only declare entities here, which the feed has no use for: refuse it, so no
  // entity (however deeply nested) is ever expanded when element texts are read.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr) return false;
  std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
  if (!context) return false;
  context->node = reinterpret_cast<xmlNode*>(doc.get());  // paths start at the document node

  entry = UpdateFeedEntry{};
  const std::string product = "./products/product[@code='dialoraiemodule']";
  entry.found = FirstNode(context.get(), product.c_str()) != nullptr;
  if (!entry.found) return true;
  entry.name = ElementText(context.get(), (product + "/name").c_str());
  entry.version = ElementText(context.get(), (product + "/version").c_str());
  entry.released = ElementText(context.get(), (product + "/released").c_str());
  entry.downloadPage = ElementText(context.get(), (product + "/downloadpage").c_str());
  entry.downloadLink = ElementText(context.get(), (product + "/downloadlink").c_str());
  return true;
}

}  // namespace dialora
