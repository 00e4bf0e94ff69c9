// update_check_probe FEED_URL: runs one update check in this process, with an offer stand-in
// that answers "No", and exits with the check's outcome as a number. For the tests that run checks
// in several processes at once.
#include <string>

#include "addon/update/update_checker.h"

namespace {

class AnswerNo : public dialora::UpdateOfferSurface {
 public:
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  void OpenPage(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 100;
  AnswerNo answer;
  dialora::UpdateCheckSetup setup;
  setup.feedUrl = argv[1];
  setup.surface = &answer;
  return static_cast<int>(dialora::RunUpdateCheck(setup));
}
