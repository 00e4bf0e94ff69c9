/*
 * Finds a resource by id in a linear scan; the first matching entry decides, and an empty match
 * fails.
 */
#include "config/resources/custom_resource.h"

namespace dialora {

int LoadCustomResource(const ResourceModule& module, int id, std::string& text) {
  for (const CustomResource& r : module.resources) {
    if (r.id != id) continue;
    if (r.size == 0) return -1;
    text.assign(reinterpret_cast<const char*>(r.data), r.size);
    return 0;
  }
  return -1;
}

}  // namespace dialora
