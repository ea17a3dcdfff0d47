/*
 * Turns the program's arguments into StartOptions and applies them to a MainWindow that already
 * exists. ParseArguments reads from left to right and returns at the first help, version or wrong
 * argument, leaving options partly filled, so they are meant for Start only after kRun. Nothing
 * here prints or exits; texts go back to the caller in message. HaveDisplay shares no state with
 * the other two.
 */
#include "vbhost/startup.h"

#include <cstdlib>

#include "shared/version_record.h"
#include "vbhost/main_window.h"

namespace vbhost {
namespace {

const char* const kUsage =
    "Usage: vbhost [OPTIONS] [PROJECT]\n"
    "The development environment stand-in: opens a Visual Basic 6 project (.vbp or .vbg),\n"
    "shows its components and code, and loads the registered add-ins.\n"
    "\n"
    "  --connect PROGID   connect the add-in as another program would (external mode)\n"
    "  --cmdline PROGID   connect the add-in as from the command line\n"
    "  --codepage N       Windows code page of the project's files (default 1252)\n"
    "  --grab FILE        after start-up, save a picture of the window to FILE (PNG) and exit;\n"
    "                     messages go to stderr instead of message boxes\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Add-ins are listed in the registry stand-in ($PLIXO_REGISTRY, else\n"
    "~/.config/plixo/registry.reg) under HKEY_CURRENT_USER\\Software\\Microsoft\\Visual Basic\\6.0\\Addins.\n";

}  // namespace

ParseOutcome ParseArguments(const std::vector<std::string>& args, StartOptions& options, std::string& message) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the following argument as the option's value and moves i past it, so the loop does not
    // see it again. The word is taken even when it starts with a dash: "--grab --help" names a
    // file "--help". An empty value counts as missing.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        message = "vbhost: " + arg + " needs a value\n" + kUsage;
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      message = kUsage;
      return ParseOutcome::kExit;
    } else if (arg == "--version") {
      message = std::string("vbhost ") + plixo::kVersion.fileVersion + "\n";
      return ParseOutcome::kExit;
    } else if (arg == "--connect") {
      if (!value(v)) return ParseOutcome::kError;
      options.connect.push_back(v);
    } else if (arg == "--cmdline") {
      if (!value(v)) return ParseOutcome::kError;
      options.commandLine.push_back(v);
    } else if (arg == "--codepage") {
      if (!value(v)) return ParseOutcome::kError;
      char* end = nullptr;
      const long page = std::strtol(v.c_str(), &end, 10);
      // *end is the first character strtol did not use, so "1252x" is refused at the x. A number
      // too large for long comes back as LONG_MAX and fails the upper bound.
      if (!end || *end || page <= 0 || page > 65535) {
        message = "vbhost: --codepage: not a code page number: " + v + "\n";
        return ParseOutcome::kError;
      }
      options.codePage = static_cast<int>(page);
    } else if (arg == "--grab") {
      if (!value(options.grabFile)) return ParseOutcome::kError;
    } else if (arg.size() > 1 && arg[0] == '-') {
      message = "vbhost: unknown option " + arg + "\n" + kUsage;
      return ParseOutcome::kError;
    } else if (!options.project.empty()) {
      message = "vbhost: only one project can be opened: " + options.project + " and " + arg + "\n";
      return ParseOutcome::kError;
    } else {
      // A lone "-" also lands here as a project name, since options need more than one character.
      options.project = arg;
    }
  }
  return ParseOutcome::kRun;
}

void Start(MainWindow& window, const StartOptions& options) {
  // Must precede OpenProject, which reads the files with this code page.
  window.SetReadOptions(host::ReadOptions{options.codePage});
  if (!options.project.empty()) window.OpenProject(options.project);
  // Both lists go to ConnectAtStartup, so that it can leave these add-ins to the loops below.
  std::vector<std::string> named = options.connect;
  named.insert(named.end(), options.commandLine.begin(), options.commandLine.end());
  AddInConnections& addIns = window.AddIns();
  addIns.ConnectAtStartup(named);
  for (const std::string& progId : options.commandLine) addIns.Connect(progId, AddInDesignerObjects::ext_cm_CommandLine);
  for (const std::string& progId : options.connect) addIns.Connect(progId, AddInDesignerObjects::ext_cm_External);
}

bool HaveDisplay() {
  // A variable that is set but empty counts as not set.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace vbhost
