// The settings program's messages: codes and the texts shown for them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace dialora {

// Message codes; 201 to 208 are the numbers of the boxes whose content they reject.
enum MessageCode : std::int32_t {
  kMsgUnknownError = 1,
  kMsgCryptoLibrary = 2,
  kMsgPasswordPlaceholder = 3,  // the placeholder box's text, never shown as a message
  kMsgInvalidHostFormat = 4,
  kMsgNetworkError = 6,
  kMsgXmlError = 7,
  kMsgHostname = 201,
  kMsgUsername = 202,
  kMsgCallerId = 205,
  kMsgSeconds = 206,
  kMsgPassword = 208,
  // Messages of this program beyond the table it shares with the add-on.
  kMsgSaveFailed = 301,
  kMsgNoAppDataFolder = 302,
};

using MessageTable = std::map<std::int32_t, std::string>;

// Fills `table` with every message of the settings program.
void FillMessageTable(MessageTable& table);

// The text for `code`: that of message 1 when the table has no such code.
const std::string& MessageText(const MessageTable& table, std::int32_t code);

}  // namespace dialora
