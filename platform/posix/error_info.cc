// The POSIX side of the error object in platform/com.h: a thread's text, found through the
// program's exported PlixoErrorObject when it has one, so that a library loaded with
// RTLD_LOCAL (whose own copy is hidden) and the program that loaded it share one.

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "platform/com.h"

extern "C" __attribute__((visibility("default"))) void* PlixoErrorObject() {
  thread_local std::string description;
  return &description;
}

namespace platform {
namespace {

std::string& ErrorObject() {
  using Find = void* (*)();
  static const Find find = [] {
    Find own = &PlixoErrorObject;
    if (void* symbol = ::dlsym(RTLD_DEFAULT, "PlixoErrorObject")) std::memcpy(&own, &symbol, sizeof own);
    return own;
  }();
  return *static_cast<std::string*>(find());
}

}  // namespace

void SetErrorDescription(const std::string& text) { ErrorObject() = text; }

std::string TakeErrorDescription() {
  std::string text;
  text.swap(ErrorObject());
  return text;
}

}  // namespace platform
