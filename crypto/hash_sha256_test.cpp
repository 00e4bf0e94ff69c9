/*
 * Tests the crypto library by loading it with dlopen, as the settings program does, and calling
 * HashSHA256 through the pointer dlsym finds. Digests are compared with what the sha256sum tool
 * prints for the same bytes, written into a temporary directory that SetUp creates and TearDown
 * removes. Other tests check that bytes past the reported length stay untouched, that bad
 * arguments write nothing, and that the library exports one symbol.
 */
#include "crypto/hash_sha256.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Loads the built library as the settings program does and finds the export by name.
class HashSHA256Test : public testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than
    // inside a test.
    library_ = dlopen(DIALORA_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    hash_ = reinterpret_cast<HashSHA256Function>(dlsym(library_, "HashSHA256"));
    ASSERT_NE(hash_, nullptr);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dialora-crypto-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern afterwards holds the created directory's
    // path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // The digest the way the settings program asks for it: length query, zeroed buffer of that
  // length plus one, second call.
  std::string Digest(const std::string& input) {
    std::int32_t length = -1;
    auto bytes = reinterpret_cast<const unsigned char*>(input.data());
    auto size = static_cast<std::int32_t>(input.size());
    EXPECT_EQ(hash_(bytes, size, nullptr, &length), 0);
    EXPECT_EQ(length, 64);
    // The function writes no terminator; the extra zero byte ends the text, so
    // std::string(buffer.data()) stops after 64 characters.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 0);
    EXPECT_EQ(hash_(bytes, size, buffer.data(), &length), 0);
    EXPECT_EQ(length, 64);
    return std::string(buffer.data());
  }

  // What sha256sum prints for the same bytes.
  std::string Sha256sum(const std::string& input) {
    std::string file = dir_ + "/input";
    std::ofstream(file, std::ios::binary) << input;
    std::string command = "sha256sum " + file;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char line[256] = {};
    // sha256sum prints the digest, a space and the file name; the text before the first space is
    // the digest.
    std::string printed = std::fgets(line, sizeof line, pipe) != nullptr ? line : "";
    pclose(pipe);
    return printed.substr(0, printed.find(' '));
  }

  void* library_ = nullptr;
  HashSHA256Function hash_ = nullptr;
  std::string dir_;
};

TEST_F(HashSHA256Test, MatchesSha256sum) {
  const std::string cases[] = {
      "",
      "a",
      "secret password",
      std::string("zero\0inside\0", 12),
      std::string("\xff\xfe\x80 high bytes \xc3\xa9", 18),
      std::string(254, 'p'),         // the longest password the settings program takes
      std::string(1 << 20, '\x5a'),  // far more than one digest block
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes");
    std::string digest = Digest(input);
    EXPECT_EQ(digest, Sha256sum(input));
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST_F(HashSHA256Test, WritesExactlyTheReportedLength) {
  std::string buffer(80, '#');
  std::int32_t length = 0;
  ASSERT_EQ(hash_(reinterpret_cast<const unsigned char*>("x"), 1, buffer.data(), &length), 0);
  EXPECT_EQ(length, 64);
  // The 16 trailing '#' still being there shows nothing past the reported 64 bytes is written.
  EXPECT_EQ(buffer.substr(64), std::string(16, '#'));
  // A null input of length 0 is the empty text.
  ASSERT_EQ(hash_(nullptr, 0, buffer.data(), &length), 0);
  EXPECT_EQ(buffer.substr(0, 64),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(HashSHA256Test, BadArgumentsFailAndWriteNothing) {
  const auto* input = reinterpret_cast<const unsigned char*>("abc");
  std::string buffer(70, '#');
  std::int32_t length = 7;
  // Each call breaks one rule, with and without an output buffer; length staying 7 and the buffer
  // staying '#' show that no failing path writes anything.
  EXPECT_NE(hash_(nullptr, 3, buffer.data(), &length), 0);
  EXPECT_NE(hash_(nullptr, 3, nullptr, &length), 0);
  EXPECT_NE(hash_(input, -1, buffer.data(), &length), 0);
  EXPECT_NE(hash_(input, -1, nullptr, &length), 0);
  EXPECT_NE(hash_(input, 3, buffer.data(), nullptr), 0);
  EXPECT_NE(hash_(input, 3, nullptr, nullptr), 0);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(buffer, std::string(70, '#'));
}

TEST_F(HashSHA256Test, ExportsOnlyHashSHA256) {
  // Internal symbols stay hidden: the library's interface is the one C export.
  FILE* pipe = popen("nm -D --defined-only " DIALORA_CRYPTO_LIBRARY, "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // Each nm line ends with the symbol name and a newline; the substring starts after the last
    // space and leaves out that newline.
    symbols.push_back(text.substr(text.rfind(' ') + 1, text.size() - text.rfind(' ') - 2));
  }
  pclose(pipe);
  EXPECT_EQ(symbols, std::vector<std::string>{"HashSHA256"});
}

}  // namespace
