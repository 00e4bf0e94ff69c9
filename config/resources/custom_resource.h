// Built-in texts of a program: numbered blobs embedded byte for byte at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace dialora {

// One embedded text: its number and its exact bytes (no terminating zero counts in `size`).
struct CustomResource {
  int id;
  const unsigned char* data;
  std::size_t size;
};

// The resources of one program or library, as a build step made them (dialora_add_resources).
struct ResourceModule {
  std::span<const CustomResource> resources;
};

// Copies the resource `id` of `module` into `text`, exactly its bytes, and returns 0.
// Returns -1 and leaves `text` unchanged when the module holds no such resource or it is empty.
int LoadCustomResource(const ResourceModule& module, int id, std::string& text);

}  // namespace dialora
