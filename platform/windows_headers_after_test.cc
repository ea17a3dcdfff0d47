// The core's headers first, <windows.h> after them (see windows_headers_test.cc).
#include <gtest/gtest.h>

#include "analysis/headless_view.h"
#include "listing/rtf_report.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/registry.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace platform;  // the constants: the system's macros on Windows, platform's elsewhere

TEST(WindowsHeadersTest, TheCoresNamesSurviveTheSystemsHeadersIncludedAfter) {
  plixo::HeadlessView view;
  view.Yield();
  std::string (*replace)(const std::string&, std::string_view) = &platform::ReplaceFile;
  EXPECT_NE(replace, nullptr);
  EXPECT_EQ(ERROR_SUCCESS, 0);
  EXPECT_TRUE(platform::Succeeded(S_OK));
}

}  // namespace
