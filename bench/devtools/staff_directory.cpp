/*
 * Builds the staff directory page as one string: a fixed head, heading and intro, then one table
 * row per number, then a fixed footer.
 */
#include "bench/devtools/staff_directory.h"

#include <cstdio>

namespace dialora::bench {

std::string staffDirectoryPage() {
  static const char* const kNames[] = {"Ada Byrne", "Ben Okafor", "Cleo Marsh", "Dev Patel",
                                       "Eva Lindqvist", "Finn Walsh", "Gia Romano", "Hugo Brandt"};
  static const char* const kTeams[] = {"Sales", "Support", "Accounts", "Engineering", "Legal"};
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Staff directory</title>"
      "<style>td{padding:2px 6px}</style></head><body><h1>Staff directory</h1>"
      "<p>Call any of us during office hours.</p><table id=\"staff\"><tbody>";
  for (int i = 0; i < kStaffDirectoryNumbers; ++i) {
    char row[256];
    // Names repeat every 8 rows and teams every 5; the last row gives 1000 + 99 × 37 = 4663, so
    // every number keeps four digits.
    std::snprintf(row, sizeof row,
                  "<tr><td>%s</td><td>%s</td><td>020 7946 %04d</td></tr>", kNames[i % 8],
                  kTeams[i % 5], 1000 + i * 37);
    page += row;
  }
  page += "</tbody></table><p>Updated weekly.</p></body></html>";
  return page;
}

}  // namespace dialora::bench
