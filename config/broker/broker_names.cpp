/*
 * Builds the broker's socket path from the user's runtime folder and kBrokerName.
 */
#include "config/broker/broker_names.h"

#include "platform/files/user_runtime_folder.h"

namespace dialora {

bool BrokerSocketPath(std::string& path) {
  if (!files::UserRuntimeFolder(path)) return false;
  path += "/";
  path += kBrokerName;
  return true;
}

}  // namespace dialora
