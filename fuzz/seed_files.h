// The main of a seed writer: `<tool> <folder>` writes every seed into the folder under its name;
// `<tool> --check <folder>` fails when a committed seed no longer matches (the format changed
// without its seeds).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace quorlen::fuzzing {

inline std::vector<std::uint8_t> ReadSeedFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Seeds: a range of records with `name` and `script.Bytes()`.
template <typename Seeds>
int WriteOrCheckSeeds(int argc, char** argv, const Seeds& seeds) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] <corpus folder>\n", argv[0]);
    return 1;
  }
  const std::filesystem::path folder(argv[argc - 1]);
  int stale = 0;
  for (const auto& seed : seeds) {
    const std::filesystem::path path = folder / seed.name;
    const std::vector<std::uint8_t>& bytes = seed.script.Bytes();
    if (check) {
      if (ReadSeedFile(path) != bytes) {
        std::fprintf(stderr, "%s does not match its script: write the seeds again\n", path.c_str());
        ++stale;
      }
      continue;
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return stale == 0 ? 0 : 1;
}

} // namespace quorlen::fuzzing
