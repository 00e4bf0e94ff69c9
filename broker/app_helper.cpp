#include "broker/app_helper.h"

#include <string>

#include "broker/request_handler.h"
#include "config/broker/broker_names.h"
#include "config/broker/named_mutex.h"
#include "platform/channel/frame_channel.h"

namespace dialora {

int RunAppHelper() {
  NamedMutex lock(kBrokerLockName);
  if (!lock.IsValid() || !lock.Lock(static_cast<unsigned>(kBrokerLockWait.count()))) return 0;

  // The broker's socket stands where its window would: without it there is nothing to serve.
  std::string socketPath;
  channel::FrameListener listener;
  if (!BrokerSocketPath(socketPath) || !listener.Listen(socketPath)) {
    lock.Unlock();
    return 0;
  }
  // The serving time counts from the moment requests can arrive, not per request, so a steady
  // stream of requests does not keep the broker alive.
  listener.Serve(std::chrono::steady_clock::now() + kBrokerServingTime, CarryOutRequest);
  // The socket goes before the lock, so the next copy never finds a socket nobody serves.
  listener.Close();
  lock.Unlock();
  return 0;
}

}  // namespace dialora
