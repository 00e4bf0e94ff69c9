/*
 * Delivers a serialized registry request to the broker, starting the broker program when no socket
 * answers, and stores the per-user UpdateTimestamp that way. RequestSetDword builds a
 * CAppVistaRegOperation and serializes it with WriteRequestText. DeliverToBroker finds the program
 * from the install path and AppHelper setting and the socket through BrokerSocketPath, then
 * connects and sends.
 */
#include "config/broker/broker_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "config/broker/broker_names.h"
#include "config/broker/reg_operation.h"
#include "config/install/install_utils.h"
#include "config/registry/registry_store.h"
#include "platform/channel/frame_channel.h"

namespace dialora {
namespace {

constexpr int kDeliveryAttempts = 5;
constexpr int kSearchTries = 5;
constexpr std::chrono::milliseconds kSleepAfterStart{100};
constexpr std::chrono::milliseconds kSendTimeout{10000};

constexpr char kUpdateTimestampValue[] = "UpdateTimestamp";

}  // namespace

int DeliverToBroker(const std::string& requestText) {
  std::string installPath, helper;
  if (ReadInstallPath(installPath) != 0 || ReadAppHelperProgram(helper) != 0) return -1;
  // The AppHelper setting may hold backslashes; they become '/' before it is joined to the install
  // path.
  std::replace(helper.begin(), helper.end(), '\\', '/');
  const std::string program = installPath + "/" + helper;
  std::string socketPath;
  if (!BrokerSocketPath(socketPath)) return -1;

  for (int attempt = 0; attempt < kDeliveryAttempts; ++attempt) {
    channel::FrameSender sender;
    bool found = false;
    // Each missed connection starts the program again and waits 100 ms, so one attempt spends
    // about half a second at most searching.
    for (int search = 0; search < kSearchTries && !found; ++search) {
      found = sender.Connect(socketPath);
      if (!found) {
        StartProgram(program, "", false);
        std::this_thread::sleep_for(kSleepAfterStart);
      }
    }
    if (!found) return -1;
    // A failed send starts a fresh attempt with a new sender; after five attempts the loop ends
    // and 0 is returned even when no send got through.
    if (sender.Send(kBrokerRequestKind, requestText, kSendTimeout)) break;
  }
  return 0;
}

int RequestSetDword(const std::string& keyPath, const std::string& valueName,
                    std::uint32_t number) {
  CAppVistaRegOperation request;
  request.dwOperationType = 1;
  request.dwRegOperationType = RegOpSetDword;
  request.hKey = kHkeyCurrentUser;
  request.sKeyPath = keyPath;
  request.sValueName = valueName;
  request.dwValueValue = number;
  return DeliverToBroker(WriteRequestText(request));
}

int SetUpdateTimestamp(std::uint32_t seconds, bool throughBroker) {
  if (throughBroker) return RequestSetDword(kProductKey, kUpdateTimestampValue, seconds);
  return WriteRegDword(RegRoot::CurrentUser, kProductKey, kUpdateTimestampValue, seconds);
}

}  // namespace dialora
