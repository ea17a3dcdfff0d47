#include "window/win32/system_calls.h"

#include <shellapi.h>

namespace plixo::win32 {

SystemCalls SystemDefaults() {
  return SystemCalls{&::MessageBoxW, &::GetSaveFileNameA, &::ShellAboutA, &::ShellExecuteA};
}

SystemCalls& System() {
  static SystemCalls calls = SystemDefaults();
  return calls;
}

}  // namespace plixo::win32
