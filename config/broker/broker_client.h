// The add-on's side of the registry broker: delivering a request, and the one value the system
// writes through it. Each call blocks its thread (up to about 50 s when the broker is stuck), so
// it is made on a thread of its own, never on a browser window's thread.
#pragma once

#include <cstdint>
#include <string>

namespace dialora {

// Sends `requestText` to the broker, starting the broker program (InstallPath, "/", AppHelper)
// when none answers. Up to 5 deliveries; each looks for the broker up to 5 times (starting it and
// sleeping 100 ms after every miss) and then sends with a 10 s time-out. 0 once the broker was
// found (whether or not a send got through: the broker answers nothing), -1 when InstallPath or
// AppHelper cannot be read, there is no safe runtime folder, or no broker was found.
int DeliverToBroker(const std::string& requestText);

// Asks the broker to store `number` as the REG_DWORD `valueName` of `keyPath` under
// HKEY_CURRENT_USER. The result of DeliverToBroker.
int RequestSetDword(const std::string& keyPath, const std::string& valueName,
                    std::uint32_t number);

// Stores the per-user value UpdateTimestamp: through the broker when `throughBroker` is true
// (the caller passes IsVistaOrLater), otherwise with WriteRegDword. 0 or -1.
int SetUpdateTimestamp(std::uint32_t seconds, bool throughBroker);

}  // namespace dialora
