#pragma once
// For tests (namespace platform::portable): the few process and environment calls the tests need, the same on Linux and
// Windows (paths and texts in UTF-8). Header-only; tests link nothing more for it.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/path.h"

#ifdef _WIN32
#include <process.h>

#include "platform/win32/system.h"
#include "platform/win32/wide.h"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace platform::portable {

inline int ProcessId() {
#ifdef _WIN32
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(win32::Widen(name).c_str(), win32::Widen(value).c_str());
  ::_wputenv_s(win32::Widen(name).c_str(), win32::Widen(value).c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(win32::Widen(name).c_str(), nullptr);
  ::_wputenv_s(win32::Widen(name).c_str(), L"");
#else
  ::unsetenv(name);
#endif
}

/// A new empty folder below the system's temporary folder, named after tag, this process
/// and a counter.
inline std::filesystem::path MakeTemporaryFolder(const std::string& tag) {
  static std::atomic<int> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path folder =
        base / PathFromUtf8("plixo-" + tag + "-" + std::to_string(ProcessId()) + "-" +
                            std::to_string(counter++));
    if (std::filesystem::create_directories(folder)) return folder;
  }
}

/// Removes a folder with everything in it. On Windows through the system's calls, which
/// also reach paths beyond the classic 260 characters that std::filesystem does not.
inline void RemoveTree(const std::filesystem::path& folder) {
#ifdef _WIN32
  const std::wstring root = win32::WidePath(Utf8FromPath(folder));
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW((root + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = root + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(std::filesystem::path(child));
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(root.c_str());
#else
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
#endif
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProcessOutcome {
  int status = -1;  // the exit status; -1 when the program could not run or was killed
  std::string out, err;
};

#ifdef _WIN32
/// One argument quoted as the C library's start-up code reads it back.
inline std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}
#endif

/// Runs program args[0] with the other arguments, stdin empty (or the file `input`), stdout
/// and stderr caught through files in folder; calls started (when given) once the process
/// exists, then waits for it.
inline ProcessOutcome RunProgram(const std::vector<std::string>& args,
                                 const std::filesystem::path& folder,
                                 const std::function<void()>& started = {},
                                 const std::filesystem::path& input = {}) {
  ProcessOutcome outcome;
  const std::filesystem::path out = folder / "stdout", err = folder / "stderr";
#ifdef _WIN32
  std::wstring commandLine;
  for (const std::string& arg : args) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += QuoteArgument(win32::Widen(arg));
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto open = [&](const std::filesystem::path& p, DWORD access, DWORD disposition) {
    return ::CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE in = open(input.empty() ? std::filesystem::path(L"NUL") : input, GENERIC_READ, OPEN_EXISTING);
  const HANDLE o = open(out, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE e = open(err, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = o;
  start.hStdError = e;
  PROCESS_INFORMATION process{};
  const bool running = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &start, &process) != 0;
  ::CloseHandle(in);
  ::CloseHandle(o);
  ::CloseHandle(e);
  if (started) started();
  if (running) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) outcome.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
#else
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (started) started();
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
#endif
  outcome.out = ReadWholeFile(out);
  outcome.err = ReadWholeFile(err);
  return outcome;
}

}  // namespace platform::portable
