// plixo-click-bench: the time from a click on the add-in's menu entry to the finished tree,
// as the development environment sees it: Wendlock.dll loaded from its file, its class
// made through DllGetClassObject, connected at start-up to the test environment (which
// serves the project over IDispatch) and its entry chosen. The project is marked as having
// unsaved changes, so that every click analyses it anew.
//
//   plixo-click-bench.exe [--repeat N] WENDLOCK.DLL PROJECT.vbp
//
// Prints one line per click, "click N: T ms", and "best: T ms". Give it the library built
// with the headless front end (headless/Wendlock.dll): its messages go to a file in the
// temporary folder, not to message boxes, and the finished tree to the clipboard.

#include "platform/win32/system.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "addin/com/automation.h"
#include "addin/com/connection.h"
#include "addin/com/test_environment.h"
#include "addin/identity.h"
#include "host/project_reader.h"

namespace {

using plixo::com::Ref;
using plixo::comtest::ShownProject;
using plixo::comtest::TestEnvironment;

int Fail(const std::string& why) {
  std::fprintf(stderr, "plixo-click-bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int arg = 1;
  int repeat = 3;
  if (argc > arg + 1 && std::wstring(argv[arg]) == L"--repeat") {
    repeat = std::max(1, _wtoi(argv[arg + 1]));
    arg += 2;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: plixo-click-bench [--repeat N] WENDLOCK.DLL PROJECT.vbp\n");
    return 2;
  }
  const std::wstring library = argv[arg];
  const std::string projectPath = plixo::com::Narrow(argv[arg + 1]);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  SetEnvironmentVariableW(L"PLIXO_MESSAGE_LOG", (std::wstring(temp) + L"plixo-click-bench.log").c_str());

  const host::ReadResult read = host::ReadProjectFile(projectPath);
  if (!read.ok()) return Fail(read.error);
  if (FAILED(OleInitialize(nullptr))) return Fail("no apartment");
  HMODULE dll = LoadLibraryW(library.c_str());
  auto getClassObject = dll != nullptr ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
                                             reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")))
                                       : nullptr;
  if (getClassObject == nullptr) return Fail("cannot load " + plixo::com::Narrow(library));

  int status = 0;
  {
    ShownProject project(read.projects.front()->Name(), *read.projects.front());
    project.SetDirty(true);
    TestEnvironment env;
    env.SetActiveProject(&project);
    env.SetAddInsMenu({false, true});
    Ref<IClassFactory> factory;
    Ref<plixo::com::IDTExtensibility2> addin;
    HRESULT hr = getClassObject(plixo::CLSID_dWendlock, IID_IClassFactory, reinterpret_cast<void**>(factory.Out()));
    if (SUCCEEDED(hr)) {
      hr = factory->CreateInstance(nullptr, plixo::com::IID_IDTExtensibility2, reinterpret_cast<void**>(addin.Out()));
    }
    SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    if (SUCCEEDED(hr)) hr = addin->OnConnection(env.Application(), 1, nullptr, &custom);
    const int entry = static_cast<int>(env.AddInsControls().size());
    if (FAILED(hr) || entry != 3) {
      status = Fail("the add-in did not connect");
    } else {
      std::vector<double> times;
      for (int i = 1; i <= repeat && status == 0; ++i) {
        HRESULT failure = S_OK;
        const auto start = std::chrono::steady_clock::now();
        env.Click(entry, &failure);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (FAILED(failure)) status = Fail("the click failed");
        times.push_back(took.count());
        std::printf("click %d: %.0f ms\n", i, took.count());
      }
      if (status == 0) std::printf("best: %.0f ms\n", *std::min_element(times.begin(), times.end()));
      addin->OnDisconnection(1, &custom);
    }
    SafeArrayDestroy(custom);
  }
  OleUninitialize();
  return status;
}
