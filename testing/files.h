// Whole files read and written as bytes, for tests.
#pragma once

#include <filesystem>
#include <string>

namespace dialora::testing {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file with `text`, making the folders above it first.
void WriteFile(const std::filesystem::path& path, const std::string& text);

}  // namespace dialora::testing
