/*
 * Tests the REGEDIT4 text form and the in-memory Hive built on it. Value cases are formatted with
 * FormatValueLine, wrapped in a header and a section, parsed back in hive mode and compared field
 * by field. Damaged texts must fail with an error that names the cause. Hive tests load text, find
 * keys and values under any letter case, apply import sections in order, and check that reloading
 * Text() gives the same text. Key-path and value-name limits are probed at their edges: 255 bytes,
 * 512 levels and 16383 bytes.
 */
#include "platform/registry/reg_text.h"

#include <gtest/gtest.h>

#include "platform/registry/hive.h"

namespace dialora::registry {
namespace {

// Builds a string of exactly n bytes, so embedded zero bytes survive; a plain const char* would
// stop at the first zero.
std::string Bytes(const char* s, std::size_t n) { return std::string(s, n); }

// Every value survives formatting and parsing with its type and exact bytes; the line shows the
// form a person reads.
TEST(RegText, ValuesRoundTripByteForByte) {
  // 300 bytes are too wide for one line, so the formatter must continue the hex on further lines;
  // that layout is not compared (line is null).
  const std::string longBinary(300, '\xab');
  // Each case pairs a value with the first line FormatValueLine must write for it.
  struct Case {
    Value value;
    const char* line;  // the first line written, or null when not checked
  } cases[] = {
      {{"InstallPath", kRegSz, Bytes("C:\\Dialora\0", 11)}, "\"InstallPath\"=\"C:\\\\Dialora\"\n"},
      {{"", kRegSz, Bytes("default\0", 8)}, "@=\"default\"\n"},
      {{"q\"uote", kRegSz, Bytes("say \"hi\"\0", 9)}, "\"q\\\"uote\"=\"say \\\"hi\\\"\"\n"},
      {{"empty", kRegSz, Bytes("\0", 1)}, "\"empty\"=\"\"\n"},
      {{"utf8", kRegSz, "Gr\xC3\xBC\xC3\x9F" + Bytes("\0", 1)}, "\"utf8\"=\"Gr\xC3\xBC\xC3\x9F\"\n"},
      // Strings that quotes cannot carry exactly are written as hex(1).
      {{"noZero", kRegSz, "abc"}, "\"noZero\"=hex(1):61,62,63\n"},
      {{"innerZero", kRegSz, Bytes("a\0b\0", 4)}, "\"innerZero\"=hex(1):61,00,62,00\n"},
      {{"twoZeros", kRegSz, Bytes("a\0\0", 3)}, "\"twoZeros\"=hex(1):61,00,00\n"},
      {{"lineBreak", kRegSz, Bytes("a\nb\0", 4)}, "\"lineBreak\"=hex(1):61,0a,62,00\n"},
      {{"notUtf8", kRegSz, Bytes("\xff\xfe\0", 3)}, "\"notUtf8\"=hex(1):ff,fe,00\n"},
      {{"zeroBytes", kRegSz, ""}, "\"zeroBytes\"=hex(1):\n"},
      {{"CurrentVersion", kRegDword, Bytes("\x7b\0\0\0", 4)}, "\"CurrentVersion\"=dword:0000007b\n"},
      {{"big", kRegDword, "\xff\xff\xff\xff"}, "\"big\"=dword:ffffffff\n"},
      {{"shortDword", kRegDword, "\x01\x02"}, "\"shortDword\"=hex(4):01,02\n"},
      {{"path", kRegExpandSz, Bytes("%HOME%\0", 7)}, "\"path\"=hex(2):25,48,4f,4d,45,25,00\n"},
      {{"multi", kRegMultiSz, Bytes("a\0b\0\0", 5)}, "\"multi\"=hex(7):61,00,62,00,00\n"},
      {{"bin", kRegBinary, Bytes("\0\x01\xff", 3)}, "\"bin\"=hex:00,01,ff\n"},
      {{"none", kRegNone, ""}, "\"none\"=hex(0):\n"},
      {{"odd", 0x12345678u, "x"}, "\"odd\"=hex(12345678):78\n"},
      {{"long", kRegBinary, longBinary}, nullptr},
      {{"back\\slash", kRegSz, Bytes("\\\\server\\\0", 10)}, nullptr},
  };
  for (const Case& c : cases) {
    // Labels any failure with the value name, so the failing one of the many cases can be told
    // apart.
    SCOPED_TRACE(c.value.name);
    std::string line = FormatValueLine(c.value);
    if (c.line != nullptr) {
      // find('\n') + 1 keeps the first line with its line end; for continued hex only that first
      // line is compared.
      EXPECT_EQ(line.substr(0, line.find('\n') + 1), c.line);
    }
    std::vector<RegTextSection> sections;
    std::string error;
    // The value line is parsed after a header and a [key] line, because a value outside a section
    // is rejected ("a value must follow").
    ASSERT_TRUE(ParseRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n" + line, RegTextMode::kHive,
                             sections, error))
        << error << "\n" << line;
    // Exactly one section holding exactly one value must come back before the fields are compared.
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections[0].values.size(), 1u);
    const Value& back = sections[0].values[0].value;
    EXPECT_EQ(back.name, c.value.name);
    EXPECT_EQ(back.type, c.value.type);
    // Data is compared byte for byte, so a dropped or added terminating zero, or a change of type,
    // fails the case.
    EXPECT_EQ(back.data, c.value.data);
  }
}

TEST(RegText, LongHexDataContinuesOnIndentedLines) {
  // 100 bytes at three characters each ("11,") make about 300 characters; at most 80 per line,
  // that needs at least four lines, hence lines > 3.
  std::string line = FormatValueLine({"long", kRegBinary, std::string(100, '\x11')});
  std::size_t start = 0;
  int lines = 0;
  while (start < line.size()) {
    std::size_t end = line.find('\n', start);
    // end - start leaves out the '\n', so each line's content may be at most 80 characters.
    EXPECT_LE(end - start, 80u);
    // Every line after the first must begin with two spaces of indent.
    if (lines > 0) {
      EXPECT_EQ(line.substr(start, 2), "  ");
    }
    start = end + 1;
    ++lines;
  }
  EXPECT_GT(lines, 3);
}

// What a person may write by hand: CR LF, comments, blank lines, spaces around '=', upper-case
// hex, a byte-order mark, the classes root, short dwords.
TEST(RegText, ReadsHandWrittenText) {
  // Mixes CR LF ends, a leading byte-order mark, a comment line ending in a backslash, spaces
  // around '=' and inside hex, a two-digit dword and a lower-case root name. If the comment line
  // swallowed the next line, the key would not be found.
  const std::string text =
      "\xEF\xBB\xBFREGEDIT4\r\n"
      "\r\n"
      "; installation facts, for example C:\\\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook]\r\n"
      "\"InstallPath\" = \"/opt/dialora\"\r\n"
      "\"CurrentVersion\"=dword:7B\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "    03 , 04\r\n"
      "[hkey_classes_root\\.dialora]\r\n"
      "@=\"x\"\r\n";
  std::vector<RegTextSection> sections;
  std::string error;
  // Parsed on its own first and then loaded into a hive, so a failure points either at the parser
  // or at Load.
  ASSERT_TRUE(ParseRegText(text, RegTextMode::kHive, sections, error)) << error;
  Hive hive(RootKey::LocalMachine);
  ASSERT_TRUE(hive.Load(text, error)) << error;
  HiveKey* key = hive.FindKey({"SOFTWARE", "kovra", "DIALORAHOOK"});
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->name, "DialoraHook");
  ASSERT_NE(key->FindValue("installpath"), nullptr);
  // Quoted REG_SZ data gains its terminating zero: 12 characters plus one zero give 13 bytes.
  EXPECT_EQ(key->FindValue("installpath")->data, Bytes("/opt/dialora\0", 13));
  // dword:7B is stored as four bytes, least significant first: 7b 00 00 00.
  EXPECT_EQ(key->FindValue("CurrentVersion")->data, Bytes("\x7b\0\0\0", 4));
  // The line ending in "02,\" continues with "    03 , 04"; indent and spaces are skipped, giving
  // four bytes.
  EXPECT_EQ(key->FindValue("Blob")->data, "\x01\x02\x03\x04");
  HiveKey* classes = hive.FindKey({"Software", "Classes", ".DIALORA"});
  ASSERT_NE(classes, nullptr);
  EXPECT_EQ(classes->FindValue("")->data, Bytes("x\0", 2));
}

TEST(RegText, RejectsDamagedText) {
  struct Case {
    const char* text;
    RegTextMode mode;
    const char* why;
  } cases[] = {
      {"", RegTextMode::kHive, "line 1"},
      {"Windows Registry Editor Version 5.00\n", RegTextMode::kImport, "REGEDIT4"},
      {"REGEDIT4\n\"a\"=\"b\"\n", RegTextMode::kHive, "line 2: a value must follow"},
      {"REGEDIT4\n[HKEY_USERS\\x]\n", RegTextMode::kHive, "unknown root"},
      {"REGEDIT4\n[HKLM\\x]\n", RegTextMode::kHive, "unknown root"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a\\\\b]\n", RegTextMode::kHive, "bad key name"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x\n", RegTextMode::kHive, "must end with ']'"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"unterminated\n", RegTextMode::kHive, "quoted"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"C:\\Dir\"\n", RegTextMode::kHive, "quoted"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"b\" junk\n", RegTextMode::kHive, "quoted"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=dword:123456789\n", RegTextMode::kHive, "dword"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=dword:\n", RegTextMode::kHive, "dword"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=hex:0g\n", RegTextMode::kHive, "hex bytes"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=hex:100\n", RegTextMode::kHive, "hex bytes"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"b\"=hex:1234567890abcdef\n", RegTextMode::kHive,
       "hex bytes"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=hex(z):00\n", RegTextMode::kHive, "type"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=text\n", RegTextMode::kHive, "unknown data"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\nname=\"b\"\n", RegTextMode::kHive, "expected"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"\"b\"\n", RegTextMode::kHive, "'='"},
      {"REGEDIT4\n[-HKEY_CURRENT_USER\\x]\n", RegTextMode::kHive, "cannot delete keys"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=-\n", RegTextMode::kHive, "cannot delete values"},
      {"REGEDIT4\n[-HKEY_CURRENT_USER]\n", RegTextMode::kImport, "root key cannot be deleted"},
      {"REGEDIT4\n[-HKEY_CURRENT_USER\\x]\n\"a\"=\"b\"\n", RegTextMode::kImport, "must follow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<RegTextSection> sections;
    std::string error;
    // Failing is not enough: the error must name the expected cause, so a text rejected for
    // another reason fails the case.
    EXPECT_FALSE(ParseRegText(c.text, c.mode, sections, error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST(RegText, ImportFormsDeleteKeysAndValues) {
  std::vector<RegTextSection> sections;
  std::string error;
  // In import mode, [-key] becomes a section with remove set and path "Old", and "name"=- becomes
  // a value with remove set.
  ASSERT_TRUE(ParseRegText("REGEDIT4\n[-HKEY_CURRENT_USER\\Old]\n[HKEY_CURRENT_USER\\K]\n\"gone\"=-\n",
                           RegTextMode::kImport, sections, error))
      << error;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_TRUE(sections[0].remove);
  EXPECT_EQ(sections[0].path, "Old");
  EXPECT_TRUE(sections[1].values.at(0).remove);
  // FormatRegText writes both deletion forms back as they were read: the header, then each section
  // followed by an empty line.
  EXPECT_EQ(FormatRegText(sections),
            "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Old]\n\n[HKEY_CURRENT_USER\\K]\n\"gone\"=-\n\n");
}

TEST(Hive, KeysAndValuesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  Hive hive(RootKey::CurrentUser);
  bool created = false;
  HiveKey* key = hive.CreateKey({"Software", "Kovra"}, created);
  EXPECT_TRUE(created);
  EXPECT_EQ(hive.CreateKey({"SOFTWARE", "KOVRA"}, created), key);
  EXPECT_FALSE(created);
  // SetValue reports a change. It is true for a new value, and true for new data under a name
  // differing only in case; the same data again gives false.
  EXPECT_TRUE(key->SetValue({"Name", kRegSz, Bytes("a\0", 2)}));
  EXPECT_TRUE(key->SetValue({"NAME", kRegSz, Bytes("b\0", 2)}));
  EXPECT_FALSE(key->SetValue({"name", kRegSz, Bytes("b\0", 2)}));
  ASSERT_EQ(key->values.size(), 1u);
  // The value keeps the first spelling "Name" while taking the later data "b".
  EXPECT_EQ(key->values[0].name, "Name");
  EXPECT_EQ(key->values[0].data, Bytes("b\0", 2));
  // CreateKey made both keys, so the parent Software is written as its own empty section before
  // Software\Kovra.
  EXPECT_EQ(hive.Text(),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Kovra]\n"
            "\"Name\"=\"b\"\n\n");
  std::string error;
  Hive again(RootKey::CurrentUser);
  ASSERT_TRUE(again.Load(hive.Text(), error)) << error;
  EXPECT_EQ(again.Text(), hive.Text());
  // Deleting by a differently cased name removes the whole subtree, so the child key is gone too.
  EXPECT_TRUE(hive.DeleteKey({"software"}));
  EXPECT_EQ(hive.FindKey({"Software", "Kovra"}), nullptr);
  // The empty path names the root, which DeleteKey refuses.
  EXPECT_FALSE(hive.DeleteKey({}));
}

// Value lines of one import apply in order as single changes would: a name set again keeps its
// place and first spelling, a deleted one leaves the others in order, one set again after its
// deletion goes to the end.
TEST(Hive, ImportedValueLinesApplyInOrder) {
  struct Case {
    const char* lines;     // value lines applied to a key holding A=1, B=2, C=3
    const char* expected;  // the key's values afterwards, name=data in stored order
  } cases[] = {
      {"", "A=1 B=2 C=3"},
      {"\"b\"=\"9\"\n", "A=1 B=9 C=3"},
      {"\"a\"=-\n", "B=2 C=3"},
      {"\"B\"=-\n\"c\"=-\n\"D\"=\"4\"\n", "A=1 D=4"},
      {"\"b\"=-\n\"b\"=\"5\"\n", "A=1 C=3 b=5"},
      {"\"x\"=-\n\"D\"=\"4\"\n\"d\"=-\n\"A\"=-\n", "B=2 C=3"},
      {"\"D\"=\"4\"\n\"a\"=-\n\"E\"=\"5\"\n\"d\"=\"6\"\n", "B=2 C=3 D=6 E=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Hive hive(RootKey::CurrentUser);
    std::string error;
    // Each case starts from a fresh hive whose key K holds A=1, B=2, C=3 in that order.
    ASSERT_TRUE(hive.Load("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n\"B\"=\"2\"\n\"C\"=\"3\"\n",
                          error));
    std::vector<RegTextSection> sections;
    // Example trace: "b"=- removes B, then "b"="5" adds it again at the end under the new
    // spelling, giving A=1 C=3 b=5.
    ASSERT_TRUE(ParseRegText(std::string("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n") + c.lines,
                             RegTextMode::kImport, sections, error))
        << error;
    ASSERT_TRUE(hive.Apply(sections, error)) << error;
    HiveKey* key = hive.FindKey({"k"});
    ASSERT_NE(key, nullptr);
    std::string got;
    for (const Value& v : key->values) {
      if (!got.empty()) got += ' ';
      // substr drops the final byte, the REG_SZ terminating zero, so data "1\0" prints as 1.
      got += v.name + "=" + v.data.substr(0, v.data.size() - 1);
      // Each stored value must be found by its folded name at its own address, so lookup by name
      // stays in step with the order after deletions and re-adds.
      EXPECT_EQ(key->FindValue(FoldName(v.name)), &v);
    }
    EXPECT_EQ(got, c.expected);
    // One case deletes "x", which never existed; Apply must still succeed and leave no "x".
    EXPECT_EQ(key->FindValue("x"), nullptr);
  }
}

// A key with many values loads, finds each by any spelling, and writes back the same text.
TEST(Hive, KeyWithManyValuesRoundTrips) {
  constexpr int kCount = 50000;
  std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Many]\n";
  // 50000 value lines in one section; an index that fell out of step would show at one of the ends
  // checked below.
  for (int i = 0; i < kCount; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";
  text += "\n";
  Hive hive(RootKey::CurrentUser);
  std::string error;
  ASSERT_TRUE(hive.Load(text, error)) << error;
  HiveKey* key = hive.FindKey({"MANY"});
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->values.size(), static_cast<std::size_t>(kCount));
  // A lookup in upper case must find the last value stored.
  EXPECT_EQ(key->FindValue("VALUE49999"), &key->values.back());
  // After Value0 is deleted, the remaining values keep their order, so Value1 is first and
  // Value49999 is still last.
  EXPECT_TRUE(key->DeleteValue("value0"));
  EXPECT_EQ(key->FindValue("Value1"), &key->values.front());
  EXPECT_EQ(key->FindValue("Value49999"), &key->values.back());
  // A value set again after its deletion goes to the end.
  EXPECT_TRUE(key->SetValue({"Value0", kRegDword, std::string(4, '\x01')}));
  EXPECT_EQ(key->FindValue("Value0"), &key->values.back());
  Hive again(RootKey::CurrentUser);
  ASSERT_TRUE(again.Load(hive.Text(), error)) << error;
  EXPECT_EQ(again.Text(), hive.Text());
}

TEST(Hive, RefusesKeysOfAnotherRoot) {
  Hive hive(RootKey::CurrentUser);
  std::string error;
  // A machine-root section does not belong in a current-user hive, so Load must fail with that
  // reason.
  EXPECT_FALSE(hive.Load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", error));
  EXPECT_NE(error.find("does not belong"), std::string::npos);
  // Whitespace-only text loads as an empty hive.
  EXPECT_TRUE(hive.Load("  \n", error));  // an empty file is an empty hive
}

TEST(KeyPath, SplitsAndRejectsMalformedPaths) {
  std::vector<std::string> parts;
  // The empty path is valid and gives no components (the root).
  EXPECT_TRUE(SplitKeyPath("", parts));
  EXPECT_TRUE(parts.empty());
  EXPECT_TRUE(SplitKeyPath("Software\\Kovra\\DialoraHook", parts));
  EXPECT_EQ(parts, (std::vector<std::string>{"Software", "Kovra", "DialoraHook"}));
  // In order: a leading, a trailing and a doubled separator, a line break, a 256-byte component
  // and a zero byte.
  for (const std::string& bad : std::vector<std::string>{"\\a", "a\\", "a\\\\b", "a\nb", std::string(256, 'k'), Bytes("a\0b", 3)}) {
    EXPECT_FALSE(SplitKeyPath(bad, parts)) << bad;
  }
  // 255 bytes is the longest component accepted.
  EXPECT_TRUE(SplitKeyPath(std::string(255, 'k'), parts));
  std::string deep = "k";
  // deep ends with 512 components, one plus 511, which is exactly kMaxKeyDepth; one more level is
  // refused.
  for (int i = 1; i < 512; ++i) deep += "\\k";
  EXPECT_TRUE(SplitKeyPath(deep, parts));
  EXPECT_FALSE(SplitKeyPath(deep + "\\k", parts));
  // The empty name is the default value. "a\r" is refused because CR counts as a line break, and
  // 16384 bytes is one past the 16383-byte limit.
  EXPECT_TRUE(ValidValueName(""));
  EXPECT_FALSE(ValidValueName("a\r"));
  EXPECT_FALSE(ValidValueName(std::string(16384, 'v')));
}

}  // namespace
}  // namespace dialora::registry
