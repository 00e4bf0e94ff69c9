#include <gtest/gtest.h>

#include "platform/com/registrar.h"
#include "platform/registry/registry.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora::com {
namespace {

using registry::RootKey;

class RegistrarTest : public testing::HiveTest {
 protected:
  std::string Machine() { return testing::ReadFile(machine_); }
  HRESULT Run(const std::string& script, RegistrarAction action, std::string* error = nullptr) {
    return RunRegistrarScript(script, {{"MODULE", "/opt/x/lib.so"}, {"APPID", "{A}"}}, action,
                              error);
  }
};

constexpr char kScript[] = R"(HKLM
{
  NoRemove Software
  {
    NoRemove Kept { val Mine = s 'x' }
    ForceRemove 'Replaced Key' = s '%MODULE%'
    {
      val Count = d '0x10'
      val Small = d '7'
      Inner = s 'it''s'
    }
    Plain
    {
      Leaf = s '100%%'
    }
  }
}
)";

TEST_F(RegistrarTest, WritesKeysAndTypedValuesAndRemovesOnlyWhatItOwns) {
  ASSERT_EQ(Run(kScript, RegistrarAction::kRegister), S_OK);
  EXPECT_EQ(Machine(),
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kept]\n\"Mine\"=\"x\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Plain]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Plain\\Leaf]\n@=\"100%\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Replaced Key]\n@=\"/opt/x/lib.so\"\n"
            "\"Count\"=dword:00000010\n\"Small\"=dword:00000007\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Replaced Key\\Inner]\n@=\"it's\"\n\n");
  std::string once = Machine();

  // A stale value in the replaced key goes when it is written again; registering twice is the
  // same as once.
  std::string error;
  ASSERT_EQ(registry::ImportRegText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Replaced Key]\n"
                                    "\"Stale\"=\"1\"\n", error),
            registry::Status::kOk);
  ASSERT_EQ(Run(kScript, RegistrarAction::kRegister), S_OK);
  EXPECT_EQ(Machine(), once);

  // Something else's key below the plain key keeps it; kept keys stay, without our value.
  ASSERT_EQ(registry::ImportRegText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Plain\\Other]\n"
                                    "[HKEY_LOCAL_MACHINE\\Software\\Kept\\Other]\n", error),
            registry::Status::kOk);
  ASSERT_EQ(Run(kScript, RegistrarAction::kUnregister), S_OK);
  EXPECT_EQ(Machine(),
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kept]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kept\\Other]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Plain]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Plain\\Other]\n\n");
  // Removing what is not there succeeds.
  EXPECT_EQ(Run(kScript, RegistrarAction::kUnregister), S_OK);
}

TEST_F(RegistrarTest, ScriptErrorsChangeNothing) {
  const char* bad[] = {
      "HKXX { A }",                       // unknown root
      "HKLM { A = d '1' }",               // a default value must be a string
      "HKLM { A { val B = d 'x1' } }",    // not a number
      "HKLM { A { val B = d '4294967296' } }",
      "HKLM { A { val B = b '00' } }",    // type not supported
      "HKLM { A { val B = s 'open } }",   // quote not closed
      "HKLM { A { B }",                   // brace missing
      "HKLM { val A = s 'x' }",           // a value directly under the root
      "HKLM { '%UNKNOWN%' }",             // no such replacement
      "HKLM { '%MODULE }",
      "HKLM { '' }",
  };
  for (const char* script : bad) {
    std::string error;
    EXPECT_EQ(Run(script, RegistrarAction::kRegister, &error), E_INVALIDARG) << script;
    EXPECT_FALSE(error.empty()) << script;
  }
  std::string deep = "HKLM {";
  for (int i = 0; i < 100; ++i) deep += " K {";
  EXPECT_EQ(Run(deep, RegistrarAction::kRegister), E_INVALIDARG);
  EXPECT_EQ(Machine(), "");
}

}  // namespace
}  // namespace dialora::com
