/*
 * Checks that LoadCustomResource returns resources 1 and 2 of testResourceModule byte for byte, CR
 * LF pairs and a zero byte included, and that id 999 gives -1 with the output untouched.
 */
#include "config/resources/custom_resource.h"

#include <gtest/gtest.h>

const dialora::ResourceModule& testResourceModule();

namespace dialora {
namespace {

TEST(LoadCustomResource, GivesTheFileBytesExactly) {
  std::string text;
  ASSERT_EQ(LoadCustomResource(testResourceModule(), 1, text), 0);
  EXPECT_EQ(text, "a\r\nb\r\n");
  ASSERT_EQ(LoadCustomResource(testResourceModule(), 2, text), 0);
  EXPECT_EQ(text, std::string("x\0y", 3));
}

TEST(LoadCustomResource, UnknownIdFailsAndLeavesTheOutputAlone) {
  std::string text = "before";
  EXPECT_EQ(LoadCustomResource(testResourceModule(), 999, text), -1);
  EXPECT_EQ(text, "before");
}

}  // namespace
}  // namespace dialora
