// The module entry's work: the instance handle is recorded at process attach and at no other
// notification, and a load is never refused.
#include <gtest/gtest.h>

#include "plugin/module_instance.h"

namespace ds {
namespace {

class ModuleEntryTest : public ::testing::Test {
 protected:
  void TearDown() override { moduleInstance = saved; }

  const platform::ModuleHandle saved = moduleInstance;
  int ownHandle = 0;
  int otherHandle = 0;
};

TEST_F(ModuleEntryTest, ProcessAttachRecordsTheHandle) {
  EXPECT_EQ(onModuleNotification(&ownHandle, ModuleProcessAttach), 1);
  EXPECT_EQ(moduleInstance, &ownHandle);
}

TEST_F(ModuleEntryTest, OtherNotificationsLeaveTheHandleAndAnswerOne) {
  ASSERT_EQ(onModuleNotification(&ownHandle, ModuleProcessAttach), 1);
  for (uint32_t reason :
       {ModuleThreadAttach, ModuleThreadDetach, ModuleProcessDetach, 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(onModuleNotification(&otherHandle, reason), 1) << reason;
    EXPECT_EQ(moduleInstance, &ownHandle) << reason;
  }
}

}  // namespace
}  // namespace ds
