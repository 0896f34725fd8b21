// The module loaded from its file as a host loads it, for the Windows test programs: one load per
// test, freed afterwards, so that every test also runs the module entry at attach and detach.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "interface/ds_abi.h"
#include "tests/support/call_cases.h"
#include "tests/support/effect_record.h"
#include "tests/support/module_file.h"

namespace ds::test {

using GetEffInfoFunction = int32_t(DS_CALL*)(void* info);

class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule();  // frees a module still loaded
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // LoadLibraryA of modulePath(), the exports bound by name; each must be the one its ordinal
  // names (1 lmDLLApplyEffect, 2 lmDLLGetEffInfo).
  ::testing::AssertionResult load();
  // FreeLibrary; a module that is not loaded is left alone.
  ::testing::AssertionResult free();

  HMODULE handle() const { return handle_; }
  ApplyEffectFunction apply() const { return apply_; }
  GetEffInfoFunction describe() const { return describe_; }

 private:
  HMODULE handle_ = nullptr;
  ApplyEffectFunction apply_ = nullptr;
  GetEffInfoFunction describe_ = nullptr;
};

// The fixture of every test of the module: loaded before the test, freed after it.
class LoadedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module.load()); }
  void TearDown() override { EXPECT_TRUE(module.free()); }

  LoadedModule module;
};

}  // namespace ds::test
