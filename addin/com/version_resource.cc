// The library's version record, read at run time from the version resource of the module
// that holds this code (Wendlock.dll), as the add-in reads its identity about itself.

#include "addin/com/version_resource.h"

#include <string>
#include <vector>

#include "platform/module_path.h"
#include "platform/win32/wide.h"

#include <winver.h>

namespace plixo {
namespace {

/// The texts of the record, kept for the life of the library.
struct ReadRecord {
  std::string productName;
  std::string fileVersion;
  std::string fileDescription;
  std::string internalName;
  std::string originalFilename;
  std::string legalCopyright;
  std::string companyName;
  std::string comments;
  VersionRecord record = kVersion;
};

/// A string of the German Unicode block "040704B0"; `fallback` when it is missing.
std::string StringValue(const std::vector<BYTE>& data, const wchar_t* name, const char* fallback) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040704B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || value == nullptr) return fallback;
  const auto* text = static_cast<const wchar_t*>(value);
  while (length > 0 && text[length - 1] == L'\0') --length;
  return platform::win32::Narrow(std::wstring_view(text, length));
}

/// Fills `read` in place: its record points into its own texts, so it must not move.
void Read(ReadRecord& read) {
  const std::wstring path = platform::win32::Widen(platform::ThisModulePath());
  DWORD ignored = 0;
  const DWORD size = path.empty() ? 0 : GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<BYTE> data(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return;

  read.productName = StringValue(data, L"ProductName", kVersion.productName);
  read.fileVersion = StringValue(data, L"FileVersion", kVersion.fileVersion);
  read.fileDescription = StringValue(data, L"FileDescription", kVersion.fileDescription);
  read.internalName = StringValue(data, L"InternalName", kVersion.internalName);
  read.originalFilename = StringValue(data, L"OriginalFilename", kVersion.originalFilename);
  read.legalCopyright = StringValue(data, L"LegalCopyright", kVersion.legalCopyright);
  read.companyName = StringValue(data, L"CompanyName", kVersion.companyName);
  read.comments = StringValue(data, L"Comments", kVersion.comments);
  VersionRecord& r = read.record;
  r.productName = read.productName.c_str();
  r.fileVersion = read.fileVersion.c_str();
  r.fileDescription = read.fileDescription.c_str();
  r.internalName = read.internalName.c_str();
  r.originalFilename = read.originalFilename.c_str();
  r.legalCopyright = read.legalCopyright.c_str();
  r.companyName = read.companyName.c_str();
  r.comments = read.comments.c_str();

  // The numbers: major.minor in the high double word, build.revision in the low one.
  void* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", &fixed, &length) && fixed != nullptr &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    r.major = static_cast<int>(HIWORD(info->dwFileVersionMS));
    r.minor = static_cast<int>(LOWORD(info->dwFileVersionMS));
    r.revision = static_cast<int>(LOWORD(info->dwFileVersionLS));
  }
}

}  // namespace

namespace com {

const VersionRecord& VersionFromResource() {
  // Read on first use; the pointers of the record point into the texts beside it.
  static const ReadRecord* read = [] {
    auto* made = new ReadRecord;
    Read(*made);
    return made;
  }();
  return read->record;
}

}  // namespace com
}  // namespace plixo
