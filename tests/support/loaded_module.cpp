#include "tests/support/loaded_module.h"

namespace ds::test {

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) FreeLibrary(handle_);
}

::testing::AssertionResult LoadedModule::load() {
  const std::string path = modulePath();
  handle_ = LoadLibraryA(path.c_str());
  if (handle_ == nullptr) {
    return ::testing::AssertionFailure() << path << ": error " << GetLastError();
  }
  apply_ = exportAt<ApplyEffectFunction>(handle_, "lmDLLApplyEffect");
  describe_ = exportAt<GetEffInfoFunction>(handle_, "lmDLLGetEffInfo");
  const char* fault = nullptr;
  if (apply_ == nullptr || describe_ == nullptr) {
    fault = "an export is missing";
  } else if (apply_ != exportAt<ApplyEffectFunction>(handle_, MAKEINTRESOURCEA(1)) ||
             describe_ != exportAt<GetEffInfoFunction>(handle_, MAKEINTRESOURCEA(2))) {
    fault = "an ordinal names another function";
  }
  if (fault == nullptr) return ::testing::AssertionSuccess();
  free();
  return ::testing::AssertionFailure() << path << ": " << fault;
}

::testing::AssertionResult LoadedModule::free() {
  if (handle_ == nullptr) return ::testing::AssertionSuccess();
  const HMODULE handle = handle_;
  handle_ = nullptr;
  apply_ = nullptr;
  describe_ = nullptr;
  if (!FreeLibrary(handle)) {
    return ::testing::AssertionFailure() << "FreeLibrary: error " << GetLastError();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ds::test
