// Carrying out the requests that reach the registry broker.
#pragma once

#include <cstdint>
#include <string_view>

namespace dialora {

// True when `keyPath` is "Software\Kovra\DialoraHook" or a key below it, in any letter case.
bool IsProductKeyOrBelow(std::string_view keyPath);

// Carries out one request: `kind` must be 1 (the only kind of request) and `text` exactly the
// bytes received. The text is read as a CAppVistaRegOperation; the request is carried out only
// for HKEY_CURRENT_USER (the low 32 bits of hKey) and the product key or a key below it, with the
// registry operation its dwRegOperationType names. Anything else, an unreadable text, and the
// outcome of the registry operation are dropped silently: the broker answers nothing.
void CarryOutRequest(std::uint32_t kind, std::string_view text);

}  // namespace dialora
