// The language server on a generated project of about 400,000 code lines with one extra
// module of 2,000 lines: ready after initialize (read, analyse, index, the first
// diagnostics sent), one references request, the answers after an edit of the 2,000-line
// module (up to the end of the edit's new binding and diagnostics, then one references
// request), and the peak memory; from the binder: references, definition and hover of a
// local, the rename of a procedure with its 1,704 uses (checked by binding the edited
// components again), and the answers after a new public declaration in a module whose
// names many components use.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/generated_project.h"
#include "lsp/documents.h"
#include "lsp/reference_index.h"
#include "lsp/server.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kLines = 400000;
constexpr int kLargeModuleLines = 2000;

// The peak covers the whole process and never falls, so it includes benchmarks that ran earlier.
// Linux reports it in kilobytes, hence the division.
long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

/// The resident memory now (Linux: /proc/self/status).
long RssMb() {
  // Gives 0 if the file or the entry is absent. Conversion starts after the six characters of the
  // label, skips blanks and stops before the unit.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return 0;
}

/// The generated project's folder, with mLarge.bas (2,000 lines calling the procedures of
/// other components) added to its project once.
const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path vbp = bench::ProjectFile(kLines);
    std::string large = "Attribute VB_Name = \"mLarge\"\r\nOption Explicit\r\nPublic gLargeTotal As Long\r\n";
    int lines = 3;
    // A procedure takes 19 lines: signature, Dim, 16 uses and End Sub. Starting from 3, the loop
    // stops after 106 procedures at 2,017 lines, with 1,696 calls of GetOrder0.
    for (int p = 0; lines < kLargeModuleLines; ++p) {
      large += "Public Sub LargeStep" + std::to_string(p) + "(ByVal lngIndex As Long)\r\n";
      large += "    Dim lngValue As Long\r\n";
      for (int b = 0; b < 16; ++b) {
        // Relies on the generator naming component 0 mOrder0 and its first procedure GetOrder0.
        large += "    lngValue = lngValue + mOrder0.GetOrder0(lngIndex) + gLargeTotal ' step " + std::to_string(b) + "\r\n";
      }
      large += "End Sub\r\n";
      lines += 19;
    }
    std::ofstream(vbp.parent_path() / "mLarge.bas", std::ios::binary) << large;
    // Appending is right only once per generated project file, which the static initialisation
    // ensures. Both temporary streams are closed before the folder is returned.
    std::ofstream(vbp, std::ios::binary | std::ios::app) << "Module=mLarge; mLarge.bas\r\n";
    return vbp.parent_path();
  }();
  return folder;
}

/// A client in this process: sends requests and waits for their responses.
class Client {
 public:
  Client() {
    server_ = std::make_unique<lsp::Server>([this](const std::string& body) {
      bytes_ += body.size();
      if (body.find("\"id\":") == std::string::npos) return;
      // (A response may hold the word "method" too: the semantic tokens' legend does.)
      json message = json::parse(body);
      if (message.contains("method")) return;
      std::lock_guard lock(mutex_);
      last_ = std::move(message);
      arrived_.notify_all();
    });
  }
  json Request(const std::string& method, json params) {
    const int id = ++id_;
    server_->Receive(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump());
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return last_.is_object() && last_["id"] == id; });
    return last_;
  }
  void Notify(const std::string& method, json params) {
    server_->Receive(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump());
  }
  void Initialize() {
    Request("initialize", {{"rootUri", lsp::UriOfPath(Folder().string())}, {"capabilities", json::object()}});
    Notify("initialized", json::object());
  }
  lsp::Server& server() { return *server_; }
  size_t Bytes() const { return bytes_; }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  json last_;
  int id_ = 0;
  std::atomic<size_t> bytes_{0};
  // Declared last, so it is destroyed first, while the mutex and the other members its callback
  // uses still exist.
  std::unique_ptr<lsp::Server> server_;
};

std::string LargeUri() { return lsp::UriOfPath(lsp::CanonicalPath((Folder() / "mLarge.bas").string())); }

// Positions count from 0. The text before the name is 34 characters long, so character 37 falls
// inside GetOrder0, just after Get.
json AtGetOrder0() {
  // The first use of mOrder0.GetOrder0 in mLarge: line 5, after "    lngValue = lngValue + mOrder0.".
  return {{"textDocument", {{"uri", LargeUri()}}},
          {"position", {{"line", 5}, {"character", 37}}},
          {"context", {{"includeDeclaration", true}}}};
}

void BM_LspReadyAfterInitialize(benchmark::State& state) {
  // Generates the project before the loop, so that writing it is not measured.
  Folder();
  size_t bytes = 0;
  for (auto _ : state) {
    Client client;
    client.Initialize();
    client.server().WaitIdle();
    // Read before the shutdown request, whose response would add to it.
    bytes = client.Bytes();
    state.PauseTiming();
    client.Request("shutdown", nullptr);
    state.ResumeTiming();
  }
  state.counters["sentMB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peakRssMB"] = static_cast<double>(PeakRssMb());
}
// (Peak memory of a process that ran this one alone: --benchmark_filter=Ready.)
BENCHMARK(BM_LspReadyAfterInitialize)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LspReferences(benchmark::State& state) {
  Client client;
  client.Initialize();
  client.server().WaitIdle();
  size_t found = 0;
  for (auto _ : state) {
    const json response = client.Request("textDocument/references", AtGetOrder0());
    found = response["result"].size();
  }
  state.counters["locations"] = static_cast<double>(found);
  state.counters["peakRssMB"] = static_cast<double>(PeakRssMb());
  state.counters["rssReadyMB"] = static_cast<double>(RssMb());
}
// Real time is used because the client sleeps while waiting, and its own CPU time would miss work
// on other threads.
BENCHMARK(BM_LspReferences)->Unit(benchmark::kMillisecond)->UseRealTime();

json AtLocal() {
  // lngValue, a local of LargeStep0, at its first assignment (line 5, character 4).
  return {{"textDocument", {{"uri", LargeUri()}}},
          {"position", {{"line", 5}, {"character", 4}}},
          {"context", {{"includeDeclaration", true}}}};
}

void BM_LspBinderAnswersOfALocal(benchmark::State& state) {
  Client client;
  client.Initialize();
  client.server().WaitIdle();
  const std::string method = state.range(0) == 0 ? "textDocument/references"
                             : state.range(0) == 1 ? "textDocument/definition"
                                                   : "textDocument/hover";
  size_t size = 0;
  for (auto _ : state) {
    const json response = client.Request(method, AtLocal());
    size = response["result"].is_array() ? response["result"].size() : response["result"].dump().size();
  }
  state.SetLabel(method);
  state.counters["resultSize"] = static_cast<double>(size);
}
BENCHMARK(BM_LspBinderAnswersOfALocal)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LspRenameOfAProcedure(benchmark::State& state) {
  Client client;
  client.Initialize();
  client.server().WaitIdle();
  json params = AtGetOrder0();
  params.erase("context");
  params["newName"] = "GetOrderZero";
  size_t edits = 0;
  for (auto _ : state) {
    const json response = client.Request("textDocument/rename", params);
    edits = 0;
    for (const json& change : response["result"]["documentChanges"]) edits += change["edits"].size();
  }
  state.counters["edits"] = static_cast<double>(edits);
  state.counters["peakRssMB"] = static_cast<double>(PeakRssMb());
}
BENCHMARK(BM_LspRenameOfAProcedure)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LspAnswersAfterAnEdit(benchmark::State& state) {
  Client client;
  client.Initialize();
  client.server().WaitIdle();
  std::ifstream in(Folder() / "mLarge.bas", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", LargeUri()}, {"languageId", "vb"}, {"version", 1}, {"text", text}}}});
  // Finishes the work caused by opening the document before the clock starts.
  client.server().WaitIdle();
  int version = 1;
  size_t found = 0;
  for (auto _ : state) {
    // One more use of gLargeTotal in the middle of the module.
    const json change = {{"range", {{"start", {{"line", 1000}, {"character", 0}}}, {"end", {{"line", 1000}, {"character", 0}}}}},
                         {"text", "    gLargeTotal = gLargeTotal + 1\r\n"}};
    client.Notify("textDocument/didChange", {{"textDocument", {{"uri", LargeUri()}, {"version", ++version}}},
                                             {"contentChanges", json::array({change})}});
    // Waits for the work after the edit, so the measured time covers both that and the request.
    client.server().WaitIdle();
    found = client.Request("textDocument/references", AtGetOrder0())["result"].size();
  }
  state.counters["locations"] = static_cast<double>(found);
  state.counters["peakRssMB"] = static_cast<double>(PeakRssMb());
}
BENCHMARK(BM_LspAnswersAfterAnEdit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LspAnswersAfterANewPublicDeclaration(benchmark::State& state) {
  // A new Public variable in mOrder0, whose names many components use: they are bound anew.
  Client client;
  client.Initialize();
  client.server().WaitIdle();
  const fs::path file = bench::ProjectFile(kLines).parent_path() / "mOrder0.bas";
  const std::string uri = lsp::UriOfPath(lsp::CanonicalPath(file.string()));
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  client.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", text}}}});
  client.server().WaitIdle();
  int version = 1;
  size_t found = 0;
  for (auto _ : state) {
    const json change = {{"range", {{"start", {{"line", 6}, {"character", 0}}}, {"end", {{"line", 6}, {"character", 0}}}}},
                         {"text", "Public gOrderExtra" + std::to_string(version) + " As Long\r\n"}};
    client.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                             {"contentChanges", json::array({change})}});
    client.server().WaitIdle();
    found = client.Request("textDocument/references", AtGetOrder0())["result"].size();
  }
  state.counters["locations"] = static_cast<double>(found);
}
BENCHMARK(BM_LspAnswersAfterANewPublicDeclaration)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
