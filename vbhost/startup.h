#pragma once
// vbhost's command line and what it does once its window is up.

#include <string>
#include <vector>

namespace vbhost {

class MainWindow;

struct StartOptions {
  std::string project;                   ///< a .vbp or .vbg to open; "" for none
  std::vector<std::string> connect;      ///< ProgIDs to connect as another program would
  std::vector<std::string> commandLine;  ///< ProgIDs to connect as from the command line
  int codePage = 1252;                   ///< of the project's files
  std::string grabFile;                  ///< save a picture of the window there and exit
};

enum class ParseOutcome { kRun, kExit, kError };

/// Parses the arguments after the program name. kExit when `message` (help, version) is
/// to be printed and the program ends successfully; kError for a wrong call, with
/// `message` saying why.
ParseOutcome ParseArguments(const std::vector<std::string>& args, StartOptions& options,
                            std::string& message);

/// Opens the project, connects the add-ins registered to load on start-up, then those
/// named on the command line (from-the-command-line mode first, then external mode). An
/// add-in named there is not also connected in start-up mode.
void Start(MainWindow& window, const StartOptions& options);

/// Whether there is a window system to show windows on (or a platform chosen explicitly).
bool HaveDisplay();

}  // namespace vbhost
