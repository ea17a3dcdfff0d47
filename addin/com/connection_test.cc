// The connection object's boundary: a C++ exception from inside the add-in, other than the
// environment's own error, reaches the environment as a result code through the table of
// functions and through IDispatch::Invoke, and never as the exception. (The apartment is
// set up for the whole program in wendlock_dll_test.cc.)

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "addin/addin_ui.h"
#include "platform/case_name_test_util.h"

#include "addin/com/automation.h"
#include "addin/com/connection.h"
#include "addin/com/test_environment.h"

namespace plixo {
namespace {

using com::Ref;

/// A front end whose splash cannot be made: it throws what the case says. The connection
/// reaches the splash once it found the Add-Ins menu.
class ThrowingUi final : public AddInUi {
 public:
  explicit ThrowingUi(std::function<void()> raise) : raise_(std::move(raise)) {}

  bool HasUserInterface() const override { return true; }
  void Message(const std::string&, const std::string&, MessageIcon) override {}
  std::unique_ptr<SplashWindow> ShowSplash() override { Raise(); }
  bool ClearClipboard() override { return true; }
  void Yield() override {}
  void Sleep(int) override {}
  ReferenceWindow& TakeReferenceWindow(bool&) override { Raise(); }
  ReferenceWindow* LoadedReferenceWindow() override { return nullptr; }
  bool WindowsOpen() const override { return false; }

 private:
  [[noreturn]] void Raise() {
    raise_();
    throw std::logic_error("the case threw nothing");
  }

  std::function<void()> raise_;
};

struct BoundaryCase {
  const char* name;
  std::function<void()> raise;
  /// Through the table of functions: the result and the error object's description
  /// ("" for no error object).
  HRESULT result;
  std::string errorObject;
  /// Through Invoke: the result, and for DISP_E_EXCEPTION the error's number and text.
  HRESULT invokeResult;
  int number;
  std::string description;
};

void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.name; }

class BoundaryTest : public ::testing::TestWithParam<BoundaryCase> {
 protected:
  void SetUp() override { env_.SetAddInsMenu({false, true}); }

  comtest::TestEnvironment env_;
};

TEST_P(BoundaryTest, AnExceptionOfTheAddInBecomesAResultCode) {
  const BoundaryCase& c = GetParam();
  ThrowingUi ui(c.raise);
  LibraryState state(ui, kVersion);

  {
    Ref<com::IDTExtensibility2> connection = Ref<com::IDTExtensibility2>::Adopt(com::NewConnection(state));
    SetErrorInfo(0, nullptr);
    SAFEARRAY* custom = nullptr;
    EXPECT_EQ(connection->OnConnection(env_.Application(), 0, nullptr, &custom), c.result);
    std::string description;
    Ref<IErrorInfo> error;
    if (GetErrorInfo(0, error.Out()) == S_OK) {
      BSTR text = nullptr;
      ASSERT_EQ(error->GetDescription(&text), S_OK);
      description = com::FromBstr(text);
      SysFreeString(text);
    }
    EXPECT_EQ(description, c.errorObject);
  }

  Ref<IDispatch> connection = Ref<IDispatch>::Adopt(com::NewConnection(state));
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  VARIANT args[4];  // last first
  for (VARIANT& arg : args) VariantInit(&arg);
  args[3].vt = VT_DISPATCH;
  args[3].pdispVal = env_.Application();
  args[2].vt = VT_I4;
  args[2].lVal = 0;
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = nullptr;
  args[0].vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
  args[0].pparray = &custom;
  DISPPARAMS params{args, nullptr, 4, 0};
  EXCEPINFO info{};
  EXPECT_EQ(connection->Invoke(com::kDispOnConnection, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                               &params, nullptr, &info, nullptr),
            c.invokeResult);
  if (c.invokeResult == DISP_E_EXCEPTION) {
    EXPECT_EQ(com::ErrorNumber(DISP_E_EXCEPTION, &info), c.number);
    EXPECT_EQ(com::FromBstr(info.bstrDescription), c.description);
    EXPECT_EQ(com::FromBstr(info.bstrSource), "Plixo");
  } else {
    EXPECT_EQ(info.bstrDescription, nullptr);
    EXPECT_EQ(info.scode, 0);
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  SafeArrayDestroy(custom);
}

constexpr int kInternalError = 51;

INSTANTIATE_TEST_SUITE_P(
    Exceptions, BoundaryTest,
    ::testing::Values(
        BoundaryCase{"a standard exception", [] { throw std::runtime_error("no splash today"); },
                     E_UNEXPECTED, "no splash today", DISP_E_EXCEPTION, kInternalError,
                     "no splash today"},
        // The kind that Invoke itself uses for a wrong count of arguments.
        BoundaryCase{"an invalid argument", [] { throw std::invalid_argument("no such picture"); },
                     E_UNEXPECTED, "no such picture", DISP_E_EXCEPTION, kInternalError,
                     "no such picture"},
        // Out of memory, no text is made: the result code alone says it.
        BoundaryCase{"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, "",
                     E_OUTOFMEMORY, 0, ""},
        BoundaryCase{"not a standard exception", [] { throw 7; }, E_UNEXPECTED, "Internal error",
                     DISP_E_EXCEPTION, kInternalError, "Internal error"}),
    platform::testing::PrintedCaseName());

}  // namespace
}  // namespace plixo
