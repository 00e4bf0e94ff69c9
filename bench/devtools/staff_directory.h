// A staff directory: a page of about 12 KB whose table cells hold 100 telephone numbers, one per
// row, the way a company's contact page carries them.
#pragma once

#include <string>

namespace dialora::bench {

inline constexpr int kStaffDirectoryNumbers = 100;

std::string staffDirectoryPage();

}  // namespace dialora::bench
