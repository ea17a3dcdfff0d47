/*
 * Checks that an error description is handed out once and stays with the thread that set it.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace platform {
namespace {

TEST(ErrorDescriptionTest, TakenOnceAndKeptPerThread) {
  EXPECT_EQ(TakeErrorDescription(), "");
  SetErrorDescription("the registry file is read-only");
  std::string seenElsewhere = "unset";
  // Joining first means the thread has finished writing seenElsewhere before it is read.
  std::thread([&] { seenElsewhere = TakeErrorDescription(); }).join();
  EXPECT_EQ(seenElsewhere, "");
  EXPECT_EQ(TakeErrorDescription(), "the registry file is read-only");
  EXPECT_EQ(TakeErrorDescription(), "");
}

}  // namespace
}  // namespace platform
