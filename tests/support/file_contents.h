// A whole file's bytes, for tests that compare what a program wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ds::test {

// Empty when the file cannot be read: a comparison with what was expected then fails and says so.
template <class Bytes = std::string>
Bytes fileContents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace ds::test
