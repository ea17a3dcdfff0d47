// The Windows side of the error object in platform/com.h: a thread's text in this module.
// (A DLL has a copy of its own; between modules the system's error object is the carrier.)

#include <string>

#include "platform/com.h"

namespace platform {
namespace {

std::string& ErrorObject() {
  thread_local std::string description;
  return description;
}

}  // namespace

void SetErrorDescription(const std::string& text) { ErrorObject() = text; }

std::string TakeErrorDescription() {
  std::string text;
  text.swap(ErrorObject());
  return text;
}

}  // namespace platform
