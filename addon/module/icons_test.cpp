// Icons 202 and 203: each holds 16, 20, 24 and 32 pixels in 8-, 24- and 32-bit colour and
// 48 pixels in 24- and 32-bit colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

#include "addon/module/hook_icons.h"

namespace {

std::uint32_t Read(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(Icons, EachIconHasEverySizeAndColourDepth) {
  std::set<std::pair<int, int>> expected;
  for (int size : {16, 20, 24, 32})
    for (int bits : {8, 24, 32}) expected.insert({size, bits});
  expected.insert({48, 24});
  expected.insert({48, 32});
  for (int id : {202, 203}) {
    std::string icon;
    ASSERT_EQ(dialora::LoadCustomResource(dialoraHookIcons(), id, icon), 0) << id;
    ASSERT_GE(icon.size(), 6u);
    EXPECT_EQ(Read(icon, 0, 2), 0u);  // reserved
    EXPECT_EQ(Read(icon, 2, 2), 1u);  // an icon, not a cursor
    std::size_t count = Read(icon, 4, 2);
    std::set<std::pair<int, int>> found;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t entry = 6 + 16 * i;
      ASSERT_LE(entry + 16, icon.size());
      int size = static_cast<int>(Read(icon, entry, 1));
      int bits = static_cast<int>(Read(icon, entry + 6, 2));
      std::uint32_t length = Read(icon, entry + 8, 4), offset = Read(icon, entry + 12, 4);
      ASSERT_LE(std::uint64_t{offset} + length, icon.size()) << id;
      // The image itself: a bitmap header of the same size (height doubled for the mask).
      EXPECT_EQ(Read(icon, offset, 4), 40u);
      EXPECT_EQ(Read(icon, offset + 4, 4), static_cast<std::uint32_t>(size));
      EXPECT_EQ(Read(icon, offset + 8, 4), static_cast<std::uint32_t>(2 * size));
      EXPECT_EQ(Read(icon, offset + 14, 2), static_cast<std::uint32_t>(bits));
      found.insert({size, bits});
    }
    EXPECT_EQ(found, expected) << id;
  }
}

}  // namespace
