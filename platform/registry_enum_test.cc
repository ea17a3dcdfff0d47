/*
 * Checks how subkeys are enumerated through the platform's Reg calls. Each test builds its keys
 * with Create, opens a parent key and looks at what lies directly below it. Names does the listing
 * for the first test; the second calls RegEnumKeyExA itself to see the status codes for a short
 * buffer, a reserved argument, a missing right and a closed handle.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/temporary_registry_test_util.h"

namespace platform {
namespace {

class RegistryEnumTest : public ::testing::Test {
 protected:
  TemporaryRegistry registry_{"regenum"};
  static void Create(const char* path) {
    HKEY key = 0;
    // A failed ASSERT returns from Create alone, so the calling test still runs on.
    ASSERT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS) << path;
    platform::RegCloseKey(key);
  }
  static std::vector<std::string> Names(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      char name[64];
      // The call reads size as the buffer's room and writes the name's length back, so it is set
      // again for each index.
      DWORD size = sizeof name;
      const LONG status = platform::RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(status, ERROR_SUCCESS);
      // EXPECT_EQ does not leave the loop; without this break a lasting error would repeat without
      // end.
      if (status != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    return names;
  }
};

TEST_F(RegistryEnumTest, ListsEachSubkeyOnceInFileOrderAlsoThoseOnlyImpliedByDeeperKeys) {
  Create("Software\\Top\\Second");
  Create("Software\\Top\\First\\Deep\\Deeper");  // First has no section of its own
  Create("Software\\Top\\SECOND\\Child");         // the same key in other letters
  Create("Software\\Top\\\xC4rger");               // a 1252 name
  Create("Software\\Topmost");                     // a sibling, not a child
  HKEY top = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Top", 0, KEY_READ, &top), ERROR_SUCCESS);
  EXPECT_EQ(Names(top), (std::vector<std::string>{"Second", "First", "\xC4rger"}));
  platform::RegCloseKey(top);

  HKEY leaf = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Topmost", 0, KEY_READ, &leaf), ERROR_SUCCESS);
  EXPECT_TRUE(Names(leaf).empty());
  platform::RegCloseKey(leaf);
  // The predefined root reads the file at each call.
  EXPECT_EQ(Names(HKEY_CURRENT_USER), (std::vector<std::string>{"Software"}));
}

TEST_F(RegistryEnumTest, ASmallBufferGetsTheSizeNeededAndAccessIsChecked) {
  Create("Software\\Top\\LongerName");
  HKEY top = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Top", 0, KEY_READ, &top), ERROR_SUCCESS);
  char name[10];
  DWORD size = sizeof name;
  EXPECT_EQ(platform::RegEnumKeyExA(top, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The ten letters of LongerName and a terminating zero make 11, one more than the buffer holds.
  EXPECT_EQ(size, 11u);
  DWORD reserved = 0;
  size = sizeof name;
  EXPECT_EQ(platform::RegEnumKeyExA(top, 0, name, &size, &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  platform::RegCloseKey(top);

  HKEY queryOnly = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Top", 0, KEY_QUERY_VALUE, &queryOnly), ERROR_SUCCESS);
  size = sizeof name;
  // The buffer is still too short, so this status also shows that the right is checked before the
  // size.
  EXPECT_EQ(platform::RegEnumKeyExA(queryOnly, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  platform::RegCloseKey(queryOnly);
  size = sizeof name;  // a closed handle
  EXPECT_EQ(platform::RegEnumKeyExA(queryOnly, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace platform
