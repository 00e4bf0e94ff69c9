/*
 * Builds the settings program's table of message texts and looks a text up by code, falling back
 * to the text of message 1.
 */
#include "settings_app/message_table.h"

namespace dialora {

void FillMessageTable(MessageTable& table) {
  // Assigning replaces whatever the table held, so filling it twice gives the same set.
  table = {
      {kMsgUnknownError, "Unknown error"},
      {kMsgCryptoLibrary, "LibCrypto library error"},
      {kMsgPasswordPlaceholder, "[To change password, click here]"},
      {kMsgInvalidHostFormat, "Invalid hostname. Format: http[s]://host[:port]"},
      {kMsgNetworkError, "Network error occured."},
      {kMsgXmlError, "Error loading xml response."},
      {kMsgHostname, "Hostname is invalid"},
      {kMsgUsername, "API Username is invalid"},
      {kMsgCallerId, "CallerID is invalid"},
      {kMsgSeconds, "The number of seconds to call is invalid"},
      {kMsgPassword, "API Password is invalid"},
      // A failed save would otherwise lose what the user typed without a word.
      {kMsgSaveFailed,
       "The settings could not be saved. Check that the settings folder can be written, then "
       "apply again."},
      {kMsgNoAppDataFolder,
       "The folder for your settings could not be found, so the settings cannot be saved."},
  };
}

const std::string& MessageText(const MessageTable& table, std::int32_t code) {
  auto it = table.find(code);
  // A code without an entry gets message 1's text; code 5, for instance, shows "Unknown error".
  if (it == table.end()) it = table.find(kMsgUnknownError);
  // The static text lets a reference be returned even when the table lacks message 1, for example
  // one never filled.
  static const std::string kUnknown = "Unknown error";
  return it == table.end() ? kUnknown : it->second;
}

}  // namespace dialora
