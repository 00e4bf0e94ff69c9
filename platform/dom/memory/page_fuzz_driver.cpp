// Runs the page fuzz target without libFuzzer, over files and folders of pages, and optionally over
// pages made from them by random cuts, copies and splices (fixed seed: the same run every time).
//   page_fuzz_standalone [--mutations COUNT] PATH...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& page) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
}

bool readPages(const std::filesystem::path& path, std::vector<std::string>& pages) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) files.push_back(entry);
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      if (!readPages(f, pages)) return false;
    }
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// One random edit: a cut, a copy of a piece within the page, or a piece of another page put in.
void mutate(std::string& page, const std::vector<std::string>& pages, std::mt19937_64& random) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
  const std::size_t at = pick(page.size() + 1);
  switch (random() % 3) {
    case 0:
      page.erase(at, pick(16) + 1);
      break;
    case 1:
      if (!page.empty()) page.insert(at, page.substr(pick(page.size()), pick(32) + 1));
      break;
    default: {
      const std::string& other = pages[pick(pages.size())];
      if (!other.empty()) page.insert(at, other.substr(pick(other.size()), pick(48) + 1));
    }
  }
  if (page.size() > 16384) page.resize(16384);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long mutations = 0;
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutations" && i + 1 < argc) {
      mutations = std::strtoull(argv[++i], nullptr, 10);
    } else if (!readPages(arg, pages)) {
      std::fprintf(stderr, "cannot read %s\n", arg.c_str());
      return 1;
    }
  }
  if (pages.empty()) {
    std::fprintf(stderr, "usage: page_fuzz_standalone [--mutations COUNT] PATH...\n");
    return 2;
  }
  for (const std::string& page : pages) run(page);
  std::mt19937_64 random(1);
  std::string page;
  for (unsigned long long n = 0; n < mutations; ++n) {
    if (n % 8 == 0) page = pages[random() % pages.size()];
    mutate(page, pages, random);
    run(page);
  }
  std::printf("%zu pages and %llu mutated pages came through\n", pages.size(), mutations);
  return 0;
}
