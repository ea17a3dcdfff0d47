#pragma once
// The language server: JSON-RPC requests and notifications in, responses and
// notifications out, answered from the analyses' facts of the workspace's projects.
//
// Threads: Receive() may be called from one thread at a time (the reader); the messages
// are handled in order on the server's own dispatch thread, and projects are read and
// analysed from its analysis thread (the projects due at once, side by side), which also
// binds them and works out and sends the diagnostics. Requests are answered from the last
// finished analysis (a new one replaces it whole when it is done) and the last binding; only before the first
// one has finished do they wait for it, and not once shutdown or exit has arrived. The output function is called from the dispatch
// thread, and from the analysis thread for its log lines, one call at a time. The destructor stops both threads; it waits for an analysis that is
// running to end.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/project_analysis.h"
#include "lsp/answers.h"
#include "lsp/binder_index.h"
#include "lsp/binding_diagnostics.h"
#include "lsp/positions.h"
#include "lsp/reference_index.h"

namespace lsp {

struct ServerOptions {
  /// Threads of the reading and of a whole analysis (1: none).
  int threads = plixo::DefaultAnalysisThreads();
  /// Called on the analysis thread when an analysis has finished, before its answers
  /// replace the previous ones; tests hold it to send requests meanwhile.
  std::function<void()> beforePublish;
  /// Called on the analysis thread after an edit's analysis, before the binding is made
  /// anew from the last one (beside the tree's new index) and the diagnostics are worked
  /// out; tests hold it to send requests meanwhile.
  std::function<void()> beforeBinding;
  /// Log lines also go to the client as window/logMessage; always to this (stderr).
  std::function<void(const std::string&)> log;
};

class Server {
 public:
  using Output = std::function<void(const std::string& body)>;

  explicit Server(Output output, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// One message body as it arrived. A $/cancelRequest takes effect at once (on a request
  /// in flight: received and not yet answered; others are dropped). Once shutdown or exit
  /// has arrived, requests no longer wait for the first analysis: they fail, so that
  /// shutdown and exit are handled at once.
  void Receive(const std::string& body);
  /// A message that could not be framed (answered with a parse error).
  void ReceiveBadFrame(const std::string& error);
  /// The input has ended: the server finishes as after exit.
  void EndOfInput();

  /// Waits until every message received so far is handled and no analysis is due or
  /// running, and the answers of the last one are published.
  void WaitIdle();
  /// Waits until exit (or the end of the input) has been handled; the process's exit
  /// code: 0 after a shutdown request, 1 otherwise.
  int WaitExit();

 private:
  struct Snapshot {
    ReferenceIndex index;
    /// For each project of the index, its place in the workspace's project list.
    std::vector<size_t> projectSlots;
  };
  struct Document {
    std::string key;
    std::string text;
    std::int64_t version = 0;
  };
  struct Event {
    enum Kind { kMessage, kBadFrame, kEnd } kind = kMessage;
    nlohmann::json message;  // kBadFrame: the id to answer (null when unknown)
    std::string error;
  };

  void Post(Event event);
  void DispatchLoop();
  void AnalysisLoop();
  void Handle(const nlohmann::json& message);
  void HandleRequest(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
  void HandleNotification(const std::string& method, const nlohmann::json& params);
  nlohmann::json Initialize(const nlohmann::json& params);
  /// The finished answers; waits for the first analysis. nullptr when the request `id`
  /// was cancelled while waiting (`cancelled`), or the server is ending before there are any.
  std::shared_ptr<const Snapshot> Finished(const nlohmann::json& id, bool& cancelled);
  bool TakeCancelled(const nlohmann::json& id);
  /// A request's key in inFlight_ and cancelled_ (its id as JSON text); none for a message
  /// that is no request.
  static std::optional<std::string> RequestKey(const nlohmann::json& message);
  /// The request `key` is answered: it is no longer in flight.
  void EndRequest(const std::string& key);

  void Send(const nlohmann::json& message);
  void SendBody(const std::string& body);
  void Respond(const nlohmann::json& id, nlohmann::json result);
  void RespondError(const nlohmann::json& id, int code, const std::string& message);
  void Log(int type, const std::string& text);
  /// Works out every file's diagnostics from the last answers and sends those that
  /// changed; on the analysis thread (requests are answered meanwhile).
  void PublishDiagnostics();
  /// Works out again the binding's diagnostics of the components that changed since the
  /// last binding diagnosed (every component's when the late-bound names changed).
  void UpdateBindingDiagnostics(const BinderIndex& binding);
  std::shared_ptr<const BinderIndex> CurrentBinder();

  /// Opens, changes or closes the text of a document for the analysis; analyses again the
  /// projects that hold it when their text changes.
  void SetOverlay(const std::string& key, const std::optional<std::string>& text);
  void ScheduleProjectsOf(const std::string& key);
  void ScheduleAll(bool findProjects);

  Output output_;
  ServerOptions options_;

  // Protocol state, on the dispatch thread only.
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exitRequested_ = false;
  PositionEncoding encoding_ = PositionEncoding::kUtf16;
  /// References, definition and hover from the binder wherever it binds the name (the
  /// default, "references": "binder"); false with "references": "tree": the tree's by name
  /// wherever it lists a use.
  bool bindingFirst_ = true;
  bool watchFiles_ = false;  // the client registers file watchers when asked
  bool hierarchicalSymbols_ = false;  // the client shows document symbols nested: the component's among them
  std::vector<std::string> folders_;
  std::map<std::string, Document> documents_;  // by URI

  // Shared with the analysis thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  size_t handling_ = 0;  // events taken but not yet handled
  std::map<std::string, int> inFlight_;  // ids (as JSON text) of requests received, not yet answered
  std::set<std::string> cancelled_;  // those of inFlight_ that were cancelled
  bool ending_ = false;  // shutdown or exit received, or the input ended
  bool stop_ = false;
  bool exited_ = false;
  int exitCode_ = 1;
  int codePage_ = 1252;
  std::vector<std::string> searchFolders_;
  std::vector<std::string> projectPaths_;
  std::vector<bool> dirty_;  // to be analysed whole
  std::vector<std::set<std::string>> changedKeys_;  // files changed since the last analysis
  bool findProjects_ = false;
  bool analysisDue_ = false;
  bool analysing_ = false;
  std::map<std::string, std::string> overlays_;  // file key -> open text (UTF-8)
  std::shared_ptr<const Snapshot> snapshot_;
  /// The last binding of the projects: made with the first answers, then after each new
  /// snapshot is published (until then the one before answers). nullptr until one succeeded.
  std::shared_ptr<const BinderIndex> binder_;
  /// The files of every project of every analysis so far: one an edit has taken out of its
  /// project (by another VB_Name, say) still leads to a new analysis when it changes.
  std::set<std::string> knownFiles_;

  // The analysis thread's own: the projects by slot as last analysed, and the diagnostics
  // last sent (URI -> their length and the hashes of the tree's and the binding's part).
  std::vector<std::shared_ptr<const ProjectState>> analysed_;
  struct Sent {
    std::uint64_t size = 0;
    std::uint64_t treeHash = 0;
    std::uint64_t bindingHash = 0;
    friend bool operator==(const Sent&, const Sent&) = default;
  };
  std::map<std::string, Sent> published_;
  /// The binding's diagnostics by component (the JSON elements of its file's, at its first
  /// component), as worked out for the binding `diagnosedBinding_` (its generation).
  std::vector<std::string> bindingDiagnostics_;
  std::vector<std::uint64_t> bindingHashes_;
  std::unordered_set<std::string> looseNames_;  ///< the late-bound names of `diagnosedBinding_`
  std::uint64_t diagnosedBinding_ = 0;

  std::atomic<bool> clientReady_{false};  // initialize received: logs go to the client too
  std::mutex outputMutex_;
  std::thread dispatch_;
  std::thread analysis_;
};

}  // namespace lsp
