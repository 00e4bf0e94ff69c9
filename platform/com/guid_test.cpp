/*
 * Checks that GuidText writes the braced upper-case form and that ParseGuid reads it back in
 * either letter case, and that nothing else parses.
 */
#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace dialora::com {
namespace {

TEST(Guid, TextRoundTripsAndOnlyTheRegistryFormParses) {
  const GUID g{0x043136F5, 0x55D8, 0x4969, {0xA0, 0xB5, 0x88, 0x37, 0x8C, 0xD5, 0x22, 0xF1}};
  EXPECT_EQ(GuidText(g), "{043136F5-55D8-4969-A0B5-88378CD522F1}");
  ASSERT_TRUE(ParseGuid("{043136f5-55d8-4969-a0b5-88378cd522f1}"));
  EXPECT_EQ(*ParseGuid("{043136f5-55d8-4969-a0b5-88378cd522f1}"), g);
  EXPECT_EQ(*ParseGuid(GuidText(IOleCommandTarget::iid)), IOleCommandTarget::iid);
  // Each rejected text: empty, no braces, a short last group, an underscore separator, a non-hex
  // digit, trailing characters.
  for (const char* bad : {"", "043136F5-55D8-4969-A0B5-88378CD522F1",
                          "{043136F5-55D8-4969-A0B5-88378CD522F}", "{043136F5-55D8-4969-A0B5_88378CD522F1}",
                          "{043136G5-55D8-4969-A0B5-88378CD522F1}", "{043136F5-55D8-4969-A0B5-88378CD522F1}x"})
    EXPECT_FALSE(ParseGuid(bad)) << bad;
}

}  // namespace
}  // namespace dialora::com
