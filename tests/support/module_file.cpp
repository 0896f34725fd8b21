#include "tests/support/module_file.h"

namespace ds::test {

std::string modulePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + DS_MODULE_FILE_NAME;
}

}  // namespace ds::test
