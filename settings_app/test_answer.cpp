#include "settings_app/test_answer.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstring>
#include <memory>

namespace dialora {

namespace {

struct ParserFree {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

bool StartsWith(const char* body, std::size_t length, const char* mark, std::size_t markLength) {
  return length >= markLength && std::memcmp(body, mark, markLength) == 0;
}

// The number of body bytes the reader gets: up to the first zero byte, unless a byte-order mark
// says the text is UTF-16 or UTF-32, where zero bytes are part of the characters.
std::size_t TextLength(const char* body, std::size_t length) {
  if (StartsWith(body, length, "\xFF\xFE", 2) || StartsWith(body, length, "\xFE\xFF", 2) ||
      StartsWith(body, length, "\x00\x00\xFE\xFF", 4)) {
    return length;
  }
  const void* zero = std::memchr(body, 0, length);
  return zero != nullptr ? static_cast<const char*>(zero) - body : length;
}

// The text of the first node `expression` selects from the document, or false when none.
bool SelectText(xmlXPathContext* context, const char* expression, std::string& text) {
  std::unique_ptr<xmlXPathObject, ObjectFree> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context));
  if (!result || result->type != XPATH_NODESET || xmlXPathNodeSetIsEmpty(result->nodesetval)) {
    return false;
  }
  xmlNode* node = xmlXPathNodeSetItem(result->nodesetval, 0);
  xmlChar* content = xmlNodeGetContent(node);
  text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return true;
}

// Called when the reader meets "<!DOCTYPE": the answer needs no declarations, and refusing them
// before they are read leaves no entity that could expand.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

}  // namespace

int ReadTestAnswer(const char* body, std::size_t length, TestAnswer& answer) {
  if (body == nullptr) return -1;
  std::size_t textLength = TextLength(body, length);
  if (textLength == 0 || textLength > kMaxTestAnswerBytes) return -1;
  // NONET: never fetch anything; no NOENT/DTDLOAD, so entities and external DTDs are not loaded.
  // NOERROR/NOWARNING: the reader prints nothing.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
  if (!parser || parser->sax == nullptr) return -1;
  parser->sax->internalSubset = RefuseDocumentType;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(
      parser.get(), body, static_cast<int>(textLength), "answer.xml", nullptr, options));
  // A stopped parse may still hand back the part it read.
  if (!doc || !parser->wellFormed || doc->intSubset != nullptr) return -1;
  std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
  if (!context) return -1;
  context->node = reinterpret_cast<xmlNode*>(doc.get());
  TestAnswer read;
  if (!SelectText(context.get(), "./answer/errno", read.errnoText) ||
      !SelectText(context.get(), "/answer/errnum", read.errnumText)) {
    return -1;
  }
  answer = std::move(read);
  return 0;
}

}  // namespace dialora
