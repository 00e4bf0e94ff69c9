// The user's side of the update offer: the Yes/No question and opening the download page.
#pragma once

#include <string>

namespace dialora {

class UpdateOfferSurface {
 public:
  virtual ~UpdateOfferSurface() = default;
  // Asks the question in a box with the buttons "Yes" and "No" and no icon; true on "Yes".
  // Blocks the calling thread (only) until the user answers.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // Opens `address` in the user's default browser. REQUIRES: IsWebAddress(address).
  virtual void OpenPage(const std::string& address) = 0;
};

// The desktop's surface: the message box program of the installation ("bin/DialoraMessageBox" of the
// folder InstallPath names) and xdg-open. A box that cannot be shown counts as "No".
UpdateOfferSurface& DesktopUpdateOffer();

// True for an "http://" or "https://" address (scheme in any case) without blanks or control
// characters: the only addresses from a feed that are ever opened. A feed that names a local
// program or any other scheme gets nothing opened.
bool IsWebAddress(const std::string& address);

}  // namespace dialora
