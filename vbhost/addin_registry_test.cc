/*
 * Checks the registry functions against a scratch registry: listing, writing the load behaviour
 * back, and finding an add-in's library. The tests write keys through the helpers, call the
 * function and compare the results, including the wording of errors.
 */
#include "vbhost/addin_registry.h"

#include <gtest/gtest.h>

#include "vbhost/addin_test_util.h"

namespace vbhost {
namespace {

using testing::Register;

// The scratch member is built anew for each test and points the registry at a file in its own
// directory, so no test sees another's entries.
class AddInRegistryTest : public ::testing::Test {
 protected:
  testing::AddInScratch scratch;
};

TEST_F(AddInRegistryTest, NoListIsAnEmptyList) {
  std::vector<RegisteredAddIn> addIns;
  std::string error;
  EXPECT_TRUE(ReadRegisteredAddIns(addIns, error)) << error;
  EXPECT_TRUE(addIns.empty());
}

// "Second" is registered before "First" so that sorting by name would fail the test. The byte 0xE4
// has to come back as the UTF-8 pair C3 A4.
TEST_F(AddInRegistryTest, TheListInTheRegistrysOrderWithItsValues) {
  Register("Second.AddIn", "Zweite Erg\xE4nzung", "Made in 1252", 3);  // ANSI text
  Register("First.AddIn", "First", "The first one", 0);
  // Writing an unrelated value creates the key while leaving the four known values absent.
  testing::SetDword(std::string(kAddInsKey) + "\\Bare.AddIn", "Other", 7);
  std::vector<RegisteredAddIn> addIns;
  std::string error;
  ASSERT_TRUE(ReadRegisteredAddIns(addIns, error)) << error;
  ASSERT_EQ(addIns.size(), 3u);
  EXPECT_EQ(addIns[0].progId, "Second.AddIn");
  EXPECT_EQ(addIns[0].friendlyName, "Zweite Erg\xC3\xA4nzung");  // UTF-8
  EXPECT_EQ(addIns[0].description, "Made in 1252");
  EXPECT_EQ(addIns[0].loadBehavior, 3u);
  EXPECT_TRUE(addIns[0].commandLineSafe);
  EXPECT_EQ(addIns[1].progId, "First.AddIn");
  EXPECT_EQ(addIns[1].loadBehavior, 0u);
  // An entry without values is listed by its ProgID.
  EXPECT_EQ(addIns[2].progId, "Bare.AddIn");
  EXPECT_EQ(addIns[2].friendlyName, "Bare.AddIn");
  EXPECT_EQ(addIns[2].loadBehavior, 0u);
  EXPECT_FALSE(addIns[2].commandLineSafe);
}

TEST_F(AddInRegistryTest, TheLoadBehaviourIsWrittenBack) {
  Register("One.AddIn", "One", "", 2);
  std::string error;
  ASSERT_TRUE(WriteLoadBehavior("One.AddIn", 3, error)) << error;
  RegisteredAddIn entry;
  // The lower-case spelling also checks that the lookup ignores case.
  ASSERT_TRUE(FindRegisteredAddIn("one.addin", entry, error)) << error;
  EXPECT_EQ(entry.loadBehavior, 3u);
  EXPECT_FALSE(WriteLoadBehavior("Missing.AddIn", 1, error));
  EXPECT_NE(error.find("Missing.AddIn"), std::string::npos) << error;
}

// The identifier is registered in lower case and expected in upper case, so the lookup must work
// across both spellings.
TEST_F(AddInRegistryTest, TheServerIsFoundThroughTheClassIdentifier) {
  Register("One.AddIn", "One", "", 1, "{3c1f0b7e-52a4-4d21-9e07-6b1d2f5a8c93}", "/opt/addins/one.so");
  AddInServer server;
  std::string error;
  ASSERT_TRUE(FindAddInServer("One.AddIn", server, error)) << error;
  EXPECT_EQ(platform::GuidToString(server.clsid), testing::kTestAddInClsid);
  EXPECT_EQ(server.library, "/opt/addins/one.so");
}

// Each add-in breaks the chain at a different hop: an empty clsid makes Register skip the class
// keys, the second has unparsable text, and the third has a class without a library key.
TEST_F(AddInRegistryTest, AServerThatIsNotThereSaysWhichKeyIsMissing) {
  Register("NoClass.AddIn", "x", "", 1, "");
  Register("BadClass.AddIn", "x", "", 1, "{not-a-guid}", "/x.so");
  testing::SetText("Software\\Classes\\NoLib.AddIn\\CLSID", "", "{0A0B0C0D-0000-4000-8000-000000000009}");
  AddInServer server;
  std::string error;
  EXPECT_FALSE(FindAddInServer("NoClass.AddIn", server, error));
  EXPECT_NE(error.find("no class identifier is registered for NoClass.AddIn"), std::string::npos) << error;
  EXPECT_FALSE(FindAddInServer("BadClass.AddIn", server, error));
  EXPECT_NE(error.find("malformed: \"{not-a-guid}\""), std::string::npos) << error;
  EXPECT_FALSE(FindAddInServer("NoLib.AddIn", server, error));
  EXPECT_NE(error.find("no library is registered for the class {0A0B0C0D-0000-4000-8000-000000000009}"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace vbhost
