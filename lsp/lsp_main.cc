// plixo-lsp: the cross reference of the workspace's VB6 projects for any editor that
// speaks the Language Server Protocol, over standard input and output.
//
//   plixo-lsp            serves until the client sends exit or closes the input
//   --threads N          threads of the reading and the analysis (PLIXO_THREADS; the
//                        cores this process may run on)
//
// The code page of the projects' files is the initialisation option "codePage" (1252 when
// not given). Log lines go to standard error and, once initialised, to the client.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "shared/version_record.h"
#include "lsp/json_rpc.h"
#include "lsp/server.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  // The protocol's bytes as they are: text mode would turn the headers' CR LF into CR CR LF
  // on the way out and drop the CRs on the way in.
  platform::SetBinaryMode(platform::StandardStream::kInput);
  platform::SetBinaryMode(platform::StandardStream::kOutput);
  CLI::App app{"Language server for Visual Basic 6 projects: references, definitions, symbols,\n"
               "hover, diagnostics and code lenses from the cross reference, over stdin/stdout.",
               "plixo-lsp"};
  int threads = plixo::DefaultAnalysisThreads();
  app.add_option("--threads", threads,
                 "threads of the reading and the analysis (default: PLIXO_THREADS, else the cores this "
                 "process may run on; 1: none)")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  bool stdio = true;
  app.add_flag("--stdio", stdio, "talk over standard input and output (the only way; accepted for clients that pass it)");
  app.set_version_flag("--version", std::string("plixo-lsp ") + plixo::kVersion.fileVersion + " (" +
                                        plixo::kVersion.productName + ")");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  std::ios::sync_with_stdio(false);
  lsp::ServerOptions options;
  options.threads = threads;
  options.log = [](const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
  };
  // The server lives until the process ends: the reader thread may still be blocked on
  // input when exit arrives, and the process then ends without waiting for it.
  auto* server = new lsp::Server(
      [](const std::string& body) {
        const std::string framed = lsp::Frame(body);
        std::fwrite(framed.data(), 1, framed.size(), stdout);
        std::fflush(stdout);
      },
      std::move(options));
  std::thread reader([server] {
    lsp::MessageReader input(std::cin);
    std::string body, error;
    for (;;) {
      const auto status = input.Next(body, error);
      if (status == lsp::MessageReader::Status::kEnd) break;
      if (status == lsp::MessageReader::Status::kMessage) server->Receive(body);
      else server->ReceiveBadFrame(error);
    }
    server->EndOfInput();
  });
  reader.detach();
  const int code = server->WaitExit();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
