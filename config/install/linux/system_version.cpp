// The system version check on Linux.
#include "config/install/install_utils.h"

namespace dialora {

bool IsVistaOrLater() {
  // Linux takes the modern-system path: the per-user value is written through the broker. The
  // answer is fixed on the first call and kept for the life of the process.
  static const bool modern = true;
  return modern;
}

}  // namespace dialora
