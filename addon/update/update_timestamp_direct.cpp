// UpdateTimestamp written directly into the user's registry hive, for builds without the broker
// client (config/broker): the path the broker client takes when it is not to use the broker.
// The build uses the broker client's SetUpdateTimestamp instead once that library is part of it.
#include <cstdint>

#include "config/broker/broker_client.h"
#include "config/registry/registry_store.h"

namespace dialora {

int SetUpdateTimestamp(std::uint32_t seconds, bool /*throughBroker*/) {
  return WriteRegDword(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp", seconds);
}

}  // namespace dialora
