/*
 * Default bodies for DomValue's text form and for Element's batched property read, used by every
 * implementation that does not override them.
 */
#include "platform/dom/document.h"

namespace dialora {

std::string DomValue::toText() const {
  switch (kind_) {
    case Kind::text:
      return text_;
    case Kind::boolean:
      // Any nonzero number_ reads as true; boolean() stores only 1 or 0, so true gives "-1".
      return number_ != 0 ? "-1" : "0";
    case Kind::integer:
      return std::to_string(number_);
    case Kind::empty:
    case Kind::null:
      break;
  }
  return std::string();
}

std::vector<DomResult<std::string>> Element::readProperties(
    std::span<const ElementProperty> properties) {
  std::vector<DomResult<std::string>> results;
  results.reserve(properties.size());
  // Each property costs one separate call, so asking for three gives three reads; results keep the
  // order asked, and a failure stays in its own slot.
  for (ElementProperty p : properties) {
    switch (p) {
      case ElementProperty::tagName: results.push_back(tagName()); break;
      case ElementProperty::id: results.push_back(id()); break;
      case ElementProperty::innerText: results.push_back(innerText()); break;
      case ElementProperty::innerHTML: results.push_back(innerHTML()); break;
      case ElementProperty::outerHTML: results.push_back(outerHTML()); break;
    }
  }
  return results;
}

}  // namespace dialora
