// Replays the fuzz targets' seed corpus, and deterministic mutations of it,
// in every test run (the libFuzzer programs need clang; see tests/fuzz).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "../fuzz/fuzz_entries.h"

namespace {

// Reads every file of fixtures/fuzz/<folder> whole as raw bytes, in directory iteration order.
std::vector<std::vector<uint8_t>> Corpus(const char* folder) {
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VELMAR_TESTS_DIR) + "/fixtures/fuzz/" + folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// Byte flips, insertions of markup-significant bytes, cuts and splices.
void ReplayWithMutations(const char* folder, void (*entry)(const uint8_t*, size_t)) {
  auto corpus = Corpus(folder);
  // An empty or absent corpus fails the test instead of passing with nothing replayed.
  ASSERT_FALSE(corpus.empty());
  static constexpr char kBytes[] = "<>/=\"'-!\r\n\t &;:*?#";
  // The fixed seed repeats the same mutations on every run for a given corpus order.
  std::mt19937 random(12345);
  for (const auto& seed : corpus) {
    entry(seed.data(), seed.size());
    for (int round = 0; round < 2000; ++round) {
      std::vector<uint8_t> input = seed;
      // Each round makes one to four edits; the loop stops early if a cut leaves the input empty.
      int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits && !input.empty(); ++e) {
        size_t at = random() % input.size();
        switch (random() % 4) {
          case 0: input[at] = static_cast<uint8_t>(random()); break;
          // sizeof minus one leaves out the string's terminating NUL.
          case 1: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(kBytes[random() % (sizeof kBytes - 1)])); break;
          // Keeps only the bytes before the chosen position; a position of 0 empties the input.
          case 2: input.resize(at); break;
          case 3: {
            const auto& other = corpus[random() % corpus.size()];
            input.insert(input.begin() + static_cast<long>(at), other.begin(), other.end());
            break;
          }
        }
      }
      // Nothing is compared; the entry only has to return for the test to pass.
      entry(input.data(), input.size());
    }
  }
}

TEST(FuzzReplay, HtmlFilter) { ReplayWithMutations("html", &fuzz::FilterHtmlOnce); }
TEST(FuzzReplay, MultipartAndCookies) { ReplayWithMutations("multipart", &fuzz::ParseMultipartOnce); }

}  // namespace
