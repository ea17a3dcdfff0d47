#pragma once
// Registering add-ins in a registry file of the test's own, and reading the log of the
// test add-in (test_addin_module.cc).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "vbhost/addin_registry.h"
#include "vbhost/vbhost_test_util.h"

namespace vbhost::testing {

inline constexpr const char* kTestAddInClsid = "{3C1F0B7E-52A4-4D21-9E07-6B1D2F5A8C93}";

inline void SetText(const std::string& key, const std::string& name, const std::string& value) {
  platform::HKEY k = 0;
  ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, key.c_str(), &k), platform::ERROR_SUCCESS) << key;
  ASSERT_EQ(platform::RegSetValueExA(k, name.c_str(), 0, platform::REG_SZ,
                                     reinterpret_cast<const std::uint8_t*>(value.c_str()),
                                     static_cast<platform::DWORD>(value.size() + 1)),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(k);
}

inline void SetDword(const std::string& key, const std::string& name, std::uint32_t value) {
  platform::HKEY k = 0;
  ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, key.c_str(), &k), platform::ERROR_SUCCESS) << key;
  ASSERT_EQ(platform::RegSetValueExA(k, name.c_str(), 0, platform::REG_DWORD,
                                     reinterpret_cast<const std::uint8_t*>(&value), sizeof value),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(k);
}

/// The add-in list entry; and, unless clsid is empty, the class and its library.
inline void Register(const std::string& progId, const std::string& friendlyName, const std::string& description,
                     std::uint32_t loadBehavior, const std::string& clsid = kTestAddInClsid,
                     const std::string& library = PLIXO_TEST_ADDIN) {
  const std::string entry = std::string(kAddInsKey) + "\\" + progId;
  SetText(entry, "FriendlyName", friendlyName);
  SetText(entry, "Description", description);
  SetDword(entry, "LoadBehavior", loadBehavior);
  SetDword(entry, "CommandLineSafe", 1);
  if (clsid.empty()) return;
  SetText("Software\\Classes\\" + progId + "\\CLSID", "", clsid);
  SetText("Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "", library);
}

/// A registry and an add-in log of the test's own (through the environment variables).
class AddInScratch : public ScratchDir {
 public:
  AddInScratch() {
    setenv("PLIXO_REGISTRY", (Path() / "registry.reg").c_str(), 1);
    setenv("PLIXO_TEST_ADDIN_LOG", (Path() / "addin.log").c_str(), 1);
    unsetenv("PLIXO_TEST_ADDIN_FAIL");
  }
  ~AddInScratch() {
    unsetenv("PLIXO_REGISTRY");
    unsetenv("PLIXO_TEST_ADDIN_LOG");
  }
  /// The test add-in's calls so far, one a line; and forgets them.
  std::vector<std::string> TakeLog() const {
    std::vector<std::string> lines;
    const std::string text = ReadAll(Path() / "addin.log");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    std::filesystem::remove(Path() / "addin.log");
    return lines;
  }
};

}  // namespace vbhost::testing
