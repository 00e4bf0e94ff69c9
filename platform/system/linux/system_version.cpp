// The system version check on Linux.
#include "platform/system/system_version.h"

namespace dialora::system_info {

// Linux takes the modern-system path: the per-user value is written through the broker.
bool ModernSystem() { return true; }

}  // namespace dialora::system_info
