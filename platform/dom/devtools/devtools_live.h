// Inside platform/dom/devtools: the per-call live objects of devtools_document.cpp as seen by the
// batched document (batched_document.cpp), which hands them the operations it does not batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/browser/devtools_client.h"
#include "platform/dom/document.h"

namespace dialora::devtools_live {

// The page a remote object lives in.
struct PageLink {
  std::shared_ptr<DevToolsClient> client;
  std::string sessionId;
  // Counts the writes made through this page's objects; values read ahead of time are used only
  // while it is unchanged.
  mutable std::atomic<std::uint64_t> writes{0};
  // Calls waited for through this page's documents (its frames' included).
  mutable std::atomic<std::uint64_t> roundTrips{0};
};
using PageLinkPtr = std::shared_ptr<const PageLink>;

// A node of the batched document that stands for a live node (reached on demand).
class LiveBacked {
 public:
  virtual ~LiveBacked() = default;
  // The live node, or null when it is gone.
  virtual NodePtr liveNode() = 0;
};

// Live objects from the protocol's RemoteObject description (null when it names no object).
NodePtr liveNode(const PageLinkPtr& link, const nlohmann::json& description);
DocumentPtr liveDocument(const PageLinkPtr& link, const nlohmann::json& description);
// Evaluates `expression` in the host's isolated world of the page's top frame: the page link and
// the value's RemoteObject description, or nothing when the page cannot be reached.
std::optional<std::pair<PageLinkPtr, nlohmann::json>> evaluateInWorld(
    std::shared_ptr<DevToolsClient> client, const std::string& sessionId,
    const std::string& expression);
// The remote object id behind a node of either kind, or "" when there is none.
std::string objectIdOf(const NodePtr& node);

}  // namespace dialora::devtools_live
