// The core's headers and <windows.h> in either order: no name of the core is turned into
// something else by the system's macros, and the system's names stay usable.
// (windows_headers_after_test.cc includes them the other way round.)
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "listing/rtf_report.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_file.h"
#include "vbide/addin_designer.h"

namespace {

using namespace platform;  // the constants: the system's macros on Windows, platform's elsewhere

TEST(WindowsHeadersTest, TheCoresNamesSurviveTheSystemsHeadersIncludedFirst) {
  plixo::HeadlessView view;
  view.Yield();  // a macro of the system's headers when left in place
  std::string (*replace)(const std::string&, std::string_view) = &platform::ReplaceFile;
  EXPECT_NE(replace, nullptr);
  platform::HKEY key = HKEY_CURRENT_USER;
  EXPECT_NE(key, platform::HKEY{});
  EXPECT_EQ(ERROR_SUCCESS, 0);
  EXPECT_TRUE(platform::Succeeded(S_OK));
}

}  // namespace
