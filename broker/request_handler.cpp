/*
 * Checks and carries out one registry request the broker receives. CarryOutRequest checks the kind
 * and parses the text with ReadRequestText. It then accepts only the current-user root and a key
 * path that IsProductKeyOrBelow places at or under kProductKey, before making one registry-store
 * call. Nothing goes back to the sender.
 */
#include "broker/request_handler.h"

#include <string>

#include "config/broker/broker_names.h"
#include "config/broker/reg_operation.h"
#include "config/registry/registry_store.h"

namespace dialora {
namespace {

// Compared against the low 32 bits of hKey, so the sign-extended -2147483647 a client stores
// matches.
constexpr std::uint32_t kCurrentUserHandle = 0x80000001u;  // HKEY_CURRENT_USER

// ASCII only: bytes outside A-Z pass unchanged, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool IsProductKeyOrBelow(std::string_view keyPath) {
  std::string_view product = kProductKey;
  if (keyPath.size() < product.size() ||
      !EqualIgnoringCase(keyPath.substr(0, product.size()), product)) {
    return false;
  }
  // Only an exact match or a backslash right after the prefix is accepted, so a sibling key whose
  // name merely starts with the product key's name is refused.
  return keyPath.size() == product.size() || keyPath[product.size()] == '\\';
}

void CarryOutRequest(std::uint32_t kind, std::string_view text) {
  if (kind != kBrokerRequestKind) return;
  CAppVistaRegOperation request;
  if (!ReadRequestText(text, request)) return;
  if (static_cast<std::uint32_t>(request.hKey) != kCurrentUserHandle ||
      !IsProductKeyOrBelow(request.sKeyPath)) {
    return;
  }
  const RegRoot root = RegRoot::CurrentUser;
  switch (request.dwRegOperationType) {  // dwOperationType is not examined
    case RegOpCreateKey:
      CreateRegKey(root, request.sKeyPath);
      break;
    case RegOpSetString:
      WriteRegString(root, request.sKeyPath, request.sValueName, request.sValueValue);
      break;
    case RegOpSetDword:
      WriteRegDword(root, request.sKeyPath, request.sValueName, request.dwValueValue);
      break;
    case RegOpDeleteValue:
      DeleteRegValue(root, request.sKeyPath, request.sValueName);
      break;
    case RegOpDeleteKey:
      DeleteRegKey(root, request.sKeyPath);
      break;
    default:
      break;
  }
}

}  // namespace dialora
