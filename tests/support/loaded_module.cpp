#include "tests/support/loaded_module.h"

#include <optional>
#include <vector>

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

namespace {

// The module as an entry of the shared cases: loaded for each test, given records.
class ModuleEntry final : public CallEntry {
 public:
  const char* name() const override { return "Module"; }
  EntryKind kind() const override { return EntryKind::Record; }
  std::vector<EntryLayout> layouts() const override { return {{3, 0}}; }
  ::testing::AssertionResult open() override { return module_.load(); }
  void close() override { EXPECT_TRUE(module_.free()); }
  std::optional<int32_t> run(const CallCase& c, Outcome, const TransitionCall& call) override {
    return applyAsRecord(module_.apply(), c, call);
  }

 private:
  LoadedModule module_;
};

}  // namespace

// The programs that load the module give the shared cases to it alone.
const std::vector<CallEntry*>& entriesOfThisProgram() {
  static ModuleEntry module;
  static const std::vector<CallEntry*> entries = {&module};
  return entries;
}

}  // namespace ds::test
