#include "addon/update/update_offer.h"

#include <string_view>

#include "config/install/install_utils.h"
#include "platform/desktop/desktop.h"
#include "text/ascii.h"

namespace dialora {
namespace {

// Programs live in bin/ of the installation.
constexpr char kMessageBoxProgram[] = "bin/DialoraMessageBox";

class DesktopSurface : public UpdateOfferSurface {
 public:
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    return desktop::AskYesNo(InstallFilePath(kMessageBoxProgram), caption, text) ==
           desktop::Answer::kYes;
  }
  void OpenPage(const std::string& address) override { desktop::OpenWebAddress(address); }
};

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  // The size is checked first, so substr always yields a piece as long as the prefix.
  return text.size() >= prefix.size() &&
         text::EqualsIgnoringAsciiCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

UpdateOfferSurface& DesktopUpdateOffer() {
  static DesktopSurface surface;
  return surface;
}

bool IsWebAddress(const std::string& address) {
  if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) {
    return false;
  }
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace dialora
