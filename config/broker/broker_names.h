// The names the broker and its client meet by.
#pragma once

#include <cstdint>
#include <string>

namespace dialora {

// The broker's name: its window's on Windows, its socket file's here (in the user's runtime
// folder).
inline constexpr char kBrokerName[] = "DialoraAppHelper";
// The lock that lets one broker run at a time.
inline constexpr char kBrokerLockName[] = "KovraDialoraApp";
// The kind (dwData) of a frame that carries a registry request.
inline constexpr std::uint32_t kBrokerRequestKind = 1;

// The broker's socket: the user's runtime folder, "/", kBrokerName. False, with `path` empty,
// when the user has no runtime folder that is safely theirs.
bool BrokerSocketPath(std::string& path);

}  // namespace dialora
