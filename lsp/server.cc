#include "lsp/server.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "analysis/parallel.h"
#include "shared/version_record.h"
#include "host/encoding.h"
#include "host/source_file.h"
#include "lsp/documents.h"
#include "lsp/binder_answers.h"
#include "lsp/binding_diagnostics.h"
#include "lsp/call_hierarchy.h"
#include "lsp/completion.h"
#include "lsp/document_symbols.h"
#include "lsp/folding_ranges.h"
#include "lsp/json_rpc.h"
#include "lsp/rename.h"
#include "lsp/semantic_tokens.h"
#include "lsp/workspace.h"
#include "platform/memory.h"

namespace lsp {

using nlohmann::json;

namespace {

// Message types of window/logMessage.
constexpr int kLogError = 1;
constexpr int kLogWarning = 2;
constexpr int kLogInfo = 3;
/// The id of the one request the server sends: watching the workspace's files.
constexpr const char* kWatchRegistration = "plixo-watch-files";

/// Bad parameters of a request: answered with kInvalidParams and the message.
struct ParamsError {
  std::string message;
};

// The result refers into `object`, which must outlive it. The check comes first because the const
// operator[] of the JSON library must not be given a missing name. A member that is null counts as
// present.
const json& Member(const json& object, const char* name, const char* what) {
  if (!object.is_object() || !object.contains(name)) {
    throw ParamsError{std::string(what) + " has no \"" + name + "\""};
  }
  return object[name];
}

std::string StringMember(const json& object, const char* name, const char* what) {
  const json& value = Member(object, name, what);
  if (!value.is_string()) throw ParamsError{std::string(what) + "." + name + " is not a string"};
  return value.get<std::string>();
}

// Numbers too large for an int are held at INT_MAX, so 4294967295 becomes 2147483647 and not a
// negative number. Negative numbers and fractions are refused.
int CountMember(const json& object, const char* name, const char* what) {
  const json& value = Member(object, name, what);
  if (value.is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT_MAX));
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<int>(std::min<std::int64_t>(value.get<std::int64_t>(), INT_MAX));
  }
  throw ParamsError{std::string(what) + "." + name + " is not a number from 0 up"};
}

// The member's own name is passed on for the messages, so a bad line reads "position.line is not a
// number from 0 up".
TextPosition PositionMember(const json& object, const char* name, const char* what) {
  const json& position = Member(object, name, what);
  return TextPosition{CountMember(position, "line", name), CountMember(position, "character", name)};
}

// Bytes that are not valid UTF-8 are written as the replacement character; with the library's
// default handler they would throw and the message would be lost.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

/// Texts equal as the file reader splits them: line ends of any kind, a final one or none.
std::string NormalisedLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // The line feed of a CR LF pair is skipped, so that the pair makes one line end and not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  // Just one final line end goes: "a\r\nb\r\n" becomes "a\nb", but "a\n\n" keeps one and stays
  // different from "a".
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

/// Whether the file on disk reads as `text` (UTF-8).
bool SameAsDisk(const std::string& key, const std::string& text, int codePage) {
  std::string bytes, error;
  if (!host::ReadFileBytes(key, host::SourceFile::kMaxFileBytes, bytes, error)) return false;
  std::string_view view = bytes;
  std::string decoded;
  // The mark decides the encoding: with it the bytes are UTF-8, without it they are in the
  // project's code page.
  if (host::StripUtf8Bom(view)) {
    host::AppendUtf8Checked(view, decoded);
  } else {
    const auto codec = host::AnsiCodec::Get(codePage);
    if (!codec) return false;
    codec->AppendDecoded(view, decoded);
  }
  return NormalisedLines(decoded) == NormalisedLines(text);
}

/// FNV-1a, 64 bits.
std::uint64_t TextHash(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

/// Gives the heap's free pages back to the system (glibc keeps what the analysis' threads
/// let go of). The pages cost a fault each when used again: only after a whole analysis.
void TrimHeap() { platform::ReturnFreeMemory(); }

}  // namespace

Server::Server(Output output, ServerOptions options)
    : output_(std::move(output)), options_(std::move(options)) {
  // The threads start in the body, when all members are constructed, because both loops use them
  // at once.
  dispatch_ = std::thread([this] { DispatchLoop(); });
  analysis_ = std::thread([this] { AnalysisLoop(); });
}

// Events still queued are dropped. The analysis loop looks at stop_ between rounds, so the join
// waits for a round already under way.
Server::~Server() {
  {
    // Set under the lock, so that a thread between testing its condition and going to sleep cannot
    // miss the wake-up.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  dispatch_.join();
  analysis_.join();
}

void Server::Post(Event event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void Server::Receive(const std::string& body) {
  json message, id;
  std::string error;
  if (!ParseMessage(body, message, id, error)) {
    Post(Event{Event::kBadFrame, std::move(id), error});
    return;
  }
  const json method = message.is_object() ? message.value("method", json()) : json();
  if (method == "$/cancelRequest") {
    const json params = message.value("params", json::object());
    if (params.is_object() && params.contains("id")) {
      {
        std::lock_guard lock(mutex_);
        // Only a request in flight can be cancelled; a cancel of any other id is dropped.
        const std::string key = params["id"].dump();
        if (inFlight_.count(key) > 0) cancelled_.insert(key);
      }
      changed_.notify_all();
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (const auto key = RequestKey(message)) ++inFlight_[*key];
    // Requests before it no longer wait for the first analysis (see Finished).
    if (method == "shutdown" || method == "exit") ending_ = true;
  }
  Post(Event{Event::kMessage, std::move(message), ""});
}

void Server::ReceiveBadFrame(const std::string& error) { Post(Event{Event::kBadFrame, nullptr, error}); }

void Server::EndOfInput() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  Post(Event{Event::kEnd, nullptr, ""});
}

std::optional<std::string> Server::RequestKey(const json& message) {
  if (!message.is_object() || !message.contains("id") || !message.contains("method")) return std::nullopt;
  return message["id"].dump();
}

void Server::EndRequest(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = inFlight_.find(key);
  if (it == inFlight_.end() || --it->second > 0) return;
  inFlight_.erase(it);
  cancelled_.erase(key);
}

// handling_ covers the event that has left the queue but is not answered yet. The analysis queues
// its publish event before it clears analysing_, so there is no moment between the two that looks
// idle.
void Server::WaitIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return exited_ || (events_.empty() && handling_ == 0 && !analysisDue_ && !analysing_);
  });
}

int Server::WaitExit() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return exited_; });
  return exitCode_;
}

void Server::DispatchLoop() {
  for (;;) {
    Event event;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !events_.empty(); });
      if (stop_ || exited_) return;
      event = std::move(events_.front());
      events_.pop_front();
      ++handling_;
    }
    bool end = false;
    try {
      switch (event.kind) {
        case Event::kMessage:
          Handle(event.message);
          break;
        case Event::kBadFrame:
          Log(kLogError, "bad message: " + event.error);
          RespondError(event.message, kParseError, event.error);  // the id when one could be read
          break;
        case Event::kEnd:
          end = true;
          break;
      }
    } catch (const std::exception& e) {
      Log(kLogError, std::string("internal error: ") + e.what());
    }
    {
      std::lock_guard lock(mutex_);
      --handling_;
      if (end || exitRequested_) {
        exited_ = true;
        exitCode_ = shutdown_ && exitRequested_ ? 0 : 1;
      }
    }
    changed_.notify_all();
    if (end || exitRequested_) return;
  }
}

void Server::Handle(const json& message) {
  // However it is answered, the request is no longer in flight afterwards.
  struct InFlight {
    Server& server;
    std::optional<std::string> key;
    ~InFlight() {
      if (key) server.EndRequest(*key);
    }
  } inFlight{*this, RequestKey(message)};
  if (!message.is_object()) {
    RespondError(nullptr, kInvalidRequest, "a message must be a JSON object");
    return;
  }
  const bool hasId = message.contains("id");
  json id = hasId ? message["id"] : json();
  if (hasId && !id.is_string() && !id.is_number_integer() && !id.is_null()) {
    RespondError(nullptr, kInvalidRequest, "a request id must be a number or a string");
    return;
  }
  if (!message.contains("method")) {
    if (hasId && (message.contains("result") || message.contains("error"))) {  // a response
      if (id == kWatchRegistration && message.contains("error")) {
        Log(kLogError, "client/registerCapability: the client refused to watch files: " + Dump(message["error"]));
      }
      return;
    }
    RespondError(hasId ? id : json(), kInvalidRequest, "the message has no method");
    return;
  }
  if (!message["method"].is_string()) {
    RespondError(hasId ? id : json(), kInvalidRequest, "the method is not a string");
    return;
  }
  const std::string method = message["method"].get<std::string>();
  if (message.value("jsonrpc", json()) != "2.0") {
    if (hasId) RespondError(id, kInvalidRequest, "jsonrpc must be \"2.0\"");
    else Log(kLogWarning, method + ": jsonrpc must be \"2.0\"; ignored");
    return;
  }
  const json params = message.contains("params") && !message["params"].is_null() ? message["params"] : json::object();
  if (!params.is_object() && !params.is_array()) {
    if (hasId) RespondError(id, kInvalidParams, "params must be an object or an array");
    return;
  }
  if (hasId) {
    if (TakeCancelled(id)) {
      RespondError(id, kRequestCancelled, method + ": cancelled");
      return;
    }
    try {
      HandleRequest(id, method, params);
    } catch (const ParamsError& e) {
      RespondError(id, kInvalidParams, method + ": " + e.message);
    } catch (const std::exception& e) {
      Log(kLogError, method + ": " + e.what());
      RespondError(id, kInternalError, method + ": " + e.what());
    }
    return;
  }
  try {
    HandleNotification(method, params);
  } catch (const ParamsError& e) {
    Log(kLogError, method + ": " + e.message);
  } catch (const std::exception& e) {
    Log(kLogError, method + ": " + e.what());
  }
}

bool Server::TakeCancelled(const json& id) {
  std::lock_guard lock(mutex_);
  return cancelled_.erase(id.dump()) > 0;
}

std::shared_ptr<const Server::Snapshot> Server::Finished(const json& id, bool& cancelled) {
  const std::string key = id.dump();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return snapshot_ || stop_ || ending_ || cancelled_.count(key) > 0; });
  cancelled = cancelled_.erase(key) > 0;
  return cancelled ? nullptr : snapshot_;
}

void Server::HandleRequest(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) {
      RespondError(id, kInvalidRequest, "initialize: the server is initialised already");
      return;
    }
    Respond(id, Initialize(params));
    return;
  }
  if (!initialized_) {
    RespondError(id, kServerNotInitialized, method + ": the server is not initialised yet");
    return;
  }
  if (shutdown_) {
    RespondError(id, kInvalidRequest, method + ": the server is shutting down");
    return;
  }
  if (method == "shutdown") {
    shutdown_ = true;
    Respond(id, nullptr);
    return;
  }

  const bool atPosition = method == "textDocument/references" || method == "textDocument/definition" ||
                          method == "textDocument/hover" || method == "textDocument/declaration" ||
                          method == "textDocument/documentHighlight" || method == "textDocument/prepareRename" ||
                          method == "textDocument/rename" || method == "textDocument/completion" ||
                          method == "textDocument/signatureHelp" || method == "textDocument/prepareCallHierarchy";
  const bool ofDocument = atPosition || method == "textDocument/documentSymbol" ||
                          method == "textDocument/codeLens" || method == "textDocument/foldingRange" ||
                          method == "textDocument/semanticTokens/full" || method == "textDocument/semanticTokens/range";
  if (method == "callHierarchy/incomingCalls" || method == "callHierarchy/outgoingCalls") {
    const json item = Member(params, "item", "params");
    if (!item.is_object()) throw ParamsError{"params.item is not an object"};
    bool cancelled = false;
    const auto snapshot = Finished(id, cancelled);
    if (!snapshot) {
      if (cancelled) RespondError(id, kRequestCancelled, method + ": cancelled");
      else RespondError(id, kRequestFailed, method + ": the server is shutting down before its first analysis finished");
      return;
    }
    const auto binding = CurrentBinder();
    if (!binding) Respond(id, json::array());
    else if (method == "callHierarchy/incomingCalls") Respond(id, IncomingCalls(*binding, item, encoding_));
    else Respond(id, OutgoingCalls(*binding, item, encoding_));
    return;
  }
  if (!ofDocument && method != "workspace/symbol") {
    RespondError(id, kMethodNotFound, method + ": no such method");
    return;
  }
  std::string key, uri;
  TextPosition position;
  bool known = true;
  if (ofDocument) {
    uri = StringMember(Member(params, "textDocument", "params"), "uri", "textDocument");
    if (atPosition) position = PositionMember(params, "position", "params");
    const auto path = PathOfUri(uri);
    known = path.has_value();
    if (path) key = FileKey(*path);
  }
  std::string query;
  if (method == "workspace/symbol") query = StringMember(params, "query", "params");
  std::string newName;
  if (method == "textDocument/rename") newName = StringMember(params, "newName", "params");
  std::optional<SemanticRange> tokenRange;
  if (method == "textDocument/semanticTokens/range") {
    const json& range = Member(params, "range", "params");
    tokenRange = SemanticRange{PositionMember(range, "start", "range"), PositionMember(range, "end", "range")};
  }
  bool includeDeclaration = false;
  if (method == "textDocument/references" && params.contains("context")) {
    const json& context = params["context"];
    if (!context.is_object()) throw ParamsError{"params.context is not an object"};
    const json flag = context.value("includeDeclaration", json(false));
    if (!flag.is_boolean()) throw ParamsError{"context.includeDeclaration is not true or false"};
    includeDeclaration = flag.get<bool>();
  }

  bool cancelled = false;
  const auto snapshot = Finished(id, cancelled);
  if (!snapshot) {
    if (cancelled) RespondError(id, kRequestCancelled, method + ": cancelled");
    else RespondError(id, kRequestFailed, method + ": the server is shutting down before its first analysis finished");
    return;
  }
  const Answers answers(snapshot->index, encoding_);
  const bool arrayAnswer = method == "textDocument/references" || method == "textDocument/documentSymbol" ||
                           method == "textDocument/codeLens" || method == "workspace/symbol" ||
                           method == "textDocument/documentHighlight" || method == "textDocument/foldingRange";
  if (!known) {
    if (method == "textDocument/rename") RespondError(id, kRequestFailed, "rename: " + uri + " is not a file of the workspace");
    else if (method.starts_with("textDocument/semanticTokens")) Respond(id, json{{"data", json::array()}});
    else Respond(id, arrayAnswer ? json::array() : json());
    return;
  }
  if (method == "workspace/symbol") {
    Respond(id, answers.WorkspaceSymbols(query));
    return;
  }
  if (method == "textDocument/documentSymbol") {
    json symbols = answers.DocumentSymbols(key);
    if (const auto binding = CurrentBinder()) {
      BinderAnswers(*binding, encoding_).AddChildSymbols(symbols, key);
      if (hierarchicalSymbols_) symbols = NestedDocumentSymbols(*binding, key, std::move(symbols), encoding_);
    }
    Respond(id, std::move(symbols));
    return;
  }
  if (method == "textDocument/codeLens") {
    Respond(id, answers.CodeLenses(key));
    return;
  }
  const std::shared_ptr<const BinderIndex> binding = CurrentBinder();
  const BinderIndex* bound = binding.get();
  if (method == "textDocument/foldingRange") {
    Respond(id, bound ? FoldingRanges(*bound, key) : json::array());
    return;
  }
  if (method == "textDocument/completion" || method == "textDocument/signatureHelp") {
    // The line as the editor has it now (the binding may be older).
    std::string line;
    for (const auto& [openUri, open] : documents_) {
      if (open.key != key) continue;
      const size_t from = OffsetOf(open.text, TextPosition{position.line, 0}, encoding_);
      const size_t to = OffsetOf(open.text, TextPosition{position.line, INT_MAX}, encoding_);
      line = open.text.substr(from, to - from);
    }
    if (line.empty() && bound) {
      if (const auto* components = bound->ComponentsOf(key); components && !components->empty()) {
        const auto map = FileLinesOfCode(*bound, components->front());
        for (size_t l = 1; l < map.size(); ++l) {
          if (static_cast<std::int64_t>(map[l]) == static_cast<std::int64_t>(position.line) + 1) line = std::string(bound->CodeOf(components->front())->Line(static_cast<int>(l)));
        }
      }
    }
    if (method == "textDocument/signatureHelp") Respond(id, bound ? SignatureHelp(*bound, key, position, line, encoding_) : json());
    else Respond(id, bound ? Completion(*bound, key, position, line, encoding_) : json{{"isIncomplete", false}, {"items", json::array()}});
    return;
  }
  if (method.starts_with("textDocument/semanticTokens")) {
    Respond(id, bound ? SemanticTokens(*bound, key, tokenRange, encoding_) : json{{"data", json::array()}});
    return;
  }
  // A name at a position. References, definition and hover: the binder's wherever it has a
  // name there; the references of a name it could not bind (outside library, late-bound)
  // and every answer where it has no name (a comment, say) are the tree's by name, where
  // the tree lists a use (an unbound name has no definition; its hover says why). With the
  // option "references": "tree", the tree's wherever it lists a use there, as before.
  // Declaration, document highlight and rename: always the binder's.
  const std::vector<std::int32_t> targets = answers.TargetsAt(key, position);
  BoundName name = bound ? bound->At(key, position, encoding_) : BoundName{};
  if (bound && !name.Valid()) name = BinderAnswers(*bound, encoding_).ControlArrayElementAt(key, position);
  const binder::DeclId meant = name.Valid() ? bound->DeclarationMeant(name) : binder::DeclId{};
  const bool treeAnswers = !targets.empty() && (!bindingFirst_ || !name.Valid());
  if (method == "textDocument/prepareRename" || method == "textDocument/rename") {
    if (!bound) {
      RespondError(id, kRequestFailed, method + ": the project could not be bound");
      return;
    }
    const RenameOutcome outcome = method == "textDocument/prepareRename"
                                      ? PrepareRename(*bound, name, encoding_)
                                      : Rename(*bound, name, newName, encoding_,
                                               [&](const std::string& u) -> std::optional<std::int64_t> {
                                                 // The open document of that file, however its URI is written.
                                                 const auto path = PathOfUri(u);
                                                 if (!path) return std::nullopt;
                                                 const std::string fileKey = FileKey(*path);
                                                 for (const auto& [openUri, open] : documents_) {
                                                   if (open.key == fileKey) return open.version;
                                                 }
                                                 return std::nullopt;
                                               });
    if (!outcome.error.empty()) RespondError(id, kRequestFailed, outcome.error);
    else Respond(id, outcome.result);
    return;
  }
  if (method == "textDocument/prepareCallHierarchy") {
    Respond(id, name.Valid() ? PrepareCallHierarchy(*bound, name, encoding_) : json());
    return;
  }
  std::optional<BinderAnswers> fromBinder;
  if (bound) fromBinder.emplace(*bound, encoding_);
  if (method == "textDocument/documentHighlight") {
    Respond(id, name.Valid() ? fromBinder->Highlights(name, key) : json::array());
  } else if (method == "textDocument/declaration") {
    Respond(id, name.Valid() ? fromBinder->Declaration(name) : (treeAnswers ? answers.Definition(targets) : json()));
  } else if (treeAnswers) {
    if (method == "textDocument/references") Respond(id, answers.References(targets, includeDeclaration));
    else if (method == "textDocument/definition") Respond(id, answers.Definition(targets));
    else Respond(id, answers.Hover(targets));
  } else if (name.Valid()) {
    if (method == "textDocument/references") {
      // An unbound name keeps the tree's answer (by name) where the tree has one.
      Respond(id, meant.Valid() || targets.empty() ? fromBinder->References(name, includeDeclaration)
                                                   : answers.References(targets, includeDeclaration));
    } else if (method == "textDocument/definition") {
      // Where the tree lists a use, as an array (the shape its answers always had).
      json definition = fromBinder->Definition(name);
      Respond(id, definition.is_null() || targets.empty() ? std::move(definition) : json::array({std::move(definition)}));
    } else {
      // The tree's text of the nodes that stand for what the name binds to (not a member's
      // when the name is a local that hides it); all of them for a name the binder could
      // not bind.
      std::vector<std::int32_t> same;
      for (std::int32_t t : targets) {
        if (!meant.Valid() || StandsFor(*bound, meant, snapshot->index.Targets()[static_cast<size_t>(t)])) same.push_back(t);
      }
      const json tree = answers.Hover(same);
      Respond(id, fromBinder->Hover(name, tree.is_null() ? "" : tree["contents"]["value"].get<std::string>()));
    }
  } else {
    Respond(id, method == "textDocument/references" ? json::array() : json());
  }
}

json Server::Initialize(const json& params) {
  if (!params.is_object()) throw ParamsError{"params is not an object"};
  PositionEncoding encoding = PositionEncoding::kUtf16;
  const json capabilities = params.value("capabilities", json::object());
  if (capabilities.is_object() && capabilities.contains("general") && capabilities["general"].is_object()) {
    const json offered = capabilities["general"].value("positionEncodings", json::array());
    if (offered.is_array()) {
      for (const json& name : offered) {
        if (name == "utf-8") encoding = PositionEncoding::kUtf8;
      }
    }
  }
  int codePage = 1252;
  if (params.contains("initializationOptions") && params["initializationOptions"].is_object()) {
    const json& options = params["initializationOptions"];
    if (options.contains("codePage")) {
      const json& value = options["codePage"];
      if (!value.is_number_integer()) throw ParamsError{"initializationOptions.codePage is not a number"};
      const std::int64_t number = value.get<std::int64_t>();
      if (number < 1 || number > 65535 || !host::AnsiCodec::Get(static_cast<int>(number))) {
        throw ParamsError{"code page " + Dump(value) + " is not supported"};  // as given
      }
      codePage = static_cast<int>(number);
    }
    if (options.contains("references")) {
      const json& value = options["references"];
      if (value != "tree" && value != "binder") throw ParamsError{"initializationOptions.references is not \"tree\" or \"binder\""};
      bindingFirst_ = value != "tree";
    }
  }
  std::vector<std::string> folders;
  auto addFolder = [&](const std::string& uri) {
    if (const auto path = PathOfUri(uri)) folders.push_back(*path);
    else Log(kLogWarning, uri + ": not a local folder; left out");
  };
  if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
    for (const json& folder : params["workspaceFolders"]) {
      if (folder.is_object() && folder.contains("uri") && folder["uri"].is_string()) addFolder(folder["uri"]);
    }
  } else if (params.contains("rootUri") && params["rootUri"].is_string()) {
    addFolder(params["rootUri"]);
  } else if (params.contains("rootPath") && params["rootPath"].is_string()) {
    folders.push_back(params["rootPath"]);
  }
  if (folders.empty()) Log(kLogWarning, "no workspace folder: there are no projects to answer for");

  if (capabilities.is_object() && capabilities.contains("textDocument") && capabilities["textDocument"].is_object()) {
    const json symbols = capabilities["textDocument"].value("documentSymbol", json::object());
    hierarchicalSymbols_ = symbols.is_object() && symbols.value("hierarchicalDocumentSymbolSupport", json(false)) == true;
  }
  if (capabilities.is_object() && capabilities.contains("workspace") && capabilities["workspace"].is_object()) {
    const json& workspace = capabilities["workspace"];
    const json watched = workspace.value("didChangeWatchedFiles", json::object());
    watchFiles_ = watched.is_object() && watched.value("dynamicRegistration", json(false)) == true;
  }
  encoding_ = encoding;
  folders_ = folders;
  initialized_ = true;
  {
    std::lock_guard lock(mutex_);
    codePage_ = codePage;
    searchFolders_ = folders;
  }
  clientReady_ = true;
  ScheduleAll(true);

  json result;
  result["capabilities"] = {
      {"positionEncoding", EncodingName(encoding)},
      {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", true}}}}},
      {"referencesProvider", true},
      {"definitionProvider", true},
      {"hoverProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"codeLensProvider", {{"resolveProvider", false}}},
      {"declarationProvider", true},
      {"completionProvider", {{"triggerCharacters", {"."}}, {"resolveProvider", false}}},
      {"signatureHelpProvider", {{"triggerCharacters", {"(", ",", " "}}}},
      {"documentHighlightProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"foldingRangeProvider", true},
      {"callHierarchyProvider", true},
      {"semanticTokensProvider", {{"legend", SemanticTokensLegend()}, {"full", true}, {"range", true}}},
      {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}}};
  result["serverInfo"] = {{"name", "plixo-lsp"}, {"version", plixo::kVersion.fileVersion}};
  return result;
}

void Server::HandleNotification(const std::string& method, const json& params) {
  if (method == "exit") {
    exitRequested_ = true;
    return;
  }
  if (!initialized_) return;  // everything but exit is dropped before initialize
  if (method == "initialized") {
    if (watchFiles_) {
      // Changes made outside the editor: the projects, groups and the files they hold.
      const json watcher = {{"globPattern", "**/*.{vbp,vbg,bas,cls,frm,ctl,pag,dob,dsr}"}};
      const json registration = {{"id", "plixo-watched-files"},
                                 {"method", "workspace/didChangeWatchedFiles"},
                                 {"registerOptions", {{"watchers", json::array({watcher})}}}};
      Send(json{{"jsonrpc", "2.0"}, {"id", kWatchRegistration}, {"method", "client/registerCapability"},
                {"params", {{"registrations", json::array({registration})}}}});
    }
    return;
  }
  if (method.starts_with("$/")) return;
  if (method == "textDocument/didOpen") {
    const json& document = Member(params, "textDocument", "params");
    const std::string uri = StringMember(document, "uri", "textDocument");
    const std::string text = StringMember(document, "text", "textDocument");
    const auto path = PathOfUri(uri);
    if (!path) return;
    Document& open = documents_[uri];
    open.key = FileKey(*path);
    open.text = text;
    open.version = document.contains("version") && document["version"].is_number_integer() ? document["version"].get<std::int64_t>() : 0;
    SetOverlay(open.key, open.text);
    return;
  }
  if (method == "textDocument/didChange" || method == "textDocument/didSave" ||
      method == "textDocument/didClose") {
    const json& document = Member(params, "textDocument", "params");
    const std::string uri = StringMember(document, "uri", "textDocument");
    const auto it = documents_.find(uri);
    if (it == documents_.end()) {
      Log(kLogWarning, method + ": " + uri + " is not open; ignored");
      return;
    }
    Document& open = it->second;
    if (method == "textDocument/didClose") {
      const std::string key = open.key;
      documents_.erase(it);
      SetOverlay(key, std::nullopt);
      return;
    }
    if (method == "textDocument/didSave") {
      if (params.contains("text") && params["text"].is_string()) open.text = params["text"].get<std::string>();
      SetOverlay(open.key, open.text);
      return;
    }
    const json& changes = Member(params, "contentChanges", "params");
    if (!changes.is_array()) throw ParamsError{"params.contentChanges is not an array"};
    std::string text = open.text;
    for (const json& change : changes) {
      const std::string replacement = StringMember(change, "text", "contentChanges[]");
      if (!change.contains("range")) {
        text = replacement;
        continue;
      }
      const json& range = change["range"];
      const TextPosition start = PositionMember(range, "start", "range");
      const TextPosition end = PositionMember(range, "end", "range");
      if (!ReplaceRange(text, start, end, replacement, encoding_)) {
        throw ParamsError{"a change's range ends before it starts; " + uri + " keeps its text"};
      }
    }
    open.text = std::move(text);
    if (document.contains("version") && document["version"].is_number_integer()) open.version = document["version"].get<std::int64_t>();
    SetOverlay(open.key, open.text);
    return;
  }
  if (method == "workspace/didChangeWatchedFiles") {
    const json& changes = Member(params, "changes", "params");
    if (!changes.is_array()) throw ParamsError{"params.changes is not an array"};
    bool projects = false;
    for (const json& change : changes) {
      const auto path = PathOfUri(StringMember(change, "uri", "changes[]"));
      if (!path) continue;
      std::string extension = std::filesystem::path(*path).extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
      if (extension == ".vbp" || extension == ".vbg") {
        projects = true;  // which projects there are, and what they hold, is read again
        continue;
      }
      // An open document's text is the editor's, whatever the disk holds.
      const std::string key = FileKey(*path);
      const bool open = std::any_of(documents_.begin(), documents_.end(), [&](const auto& d) { return d.second.key == key; });
      if (!open) ScheduleProjectsOf(key);
    }
    if (projects) ScheduleAll(true);
    return;
  }
  if (method == "workspace/didChangeWorkspaceFolders") {
    const json& event = Member(params, "event", "params");
    auto uris = [&](const char* name) {
      std::vector<std::string> paths;
      if (event.contains(name) && event[name].is_array()) {
        for (const json& folder : event[name]) {
          if (folder.is_object() && folder.contains("uri") && folder["uri"].is_string()) {
            if (const auto path = PathOfUri(folder["uri"].get<std::string>())) paths.push_back(*path);
          }
        }
      }
      return paths;
    };
    for (const std::string& removed : uris("removed")) {
      folders_.erase(std::remove(folders_.begin(), folders_.end(), removed), folders_.end());
    }
    for (const std::string& added : uris("added")) folders_.push_back(added);
    {
      std::lock_guard lock(mutex_);
      searchFolders_ = folders_;
    }
    ScheduleAll(true);
    return;
  }
  Log(kLogInfo, method + ": not handled; ignored");
}

// Takes the editor's text for a file, or nothing when it is closed. An edit of a file that already
// has an overlay schedules its projects without looking at the disk; opening and closing compare
// with the disk first.
void Server::SetOverlay(const std::string& key, const std::optional<std::string>& text) {
  int codePage = 1252;
  std::optional<std::string> before;
  {
    std::lock_guard lock(mutex_);
    codePage = codePage_;
    const auto it = overlays_.find(key);
    if (it != overlays_.end()) before = it->second;
    // Also leaves when there is neither an old nor a new text, so `it` is valid in the erase
    // below.
    if (before == text) return;
    if (text) overlays_[key] = *text;
    else overlays_.erase(it);
  }
  // Opening a file as it is on disk, or closing one that was, changes nothing the analysis
  // reads (the file is read outside the lock).
  const bool same = before ? !text && SameAsDisk(key, *before, codePage) : SameAsDisk(key, *text, codePage);
  // The overlay is already in place, so the analysis woken here copies the new text.
  if (!same) ScheduleProjectsOf(key);
}

void Server::ScheduleProjectsOf(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (!snapshot_) {
      // Which projects hold the file is not known yet: all of them whole.
      std::fill(dirty_.begin(), dirty_.end(), true);
    } else if (const FileInfo* file = snapshot_->index.FindFile(key)) {
      // By the project's file: the projects may have been found anew since the snapshot
      // was made, and their slots numbered anew.
      for (std::int32_t p : file->projects) {
        const std::string& path = snapshot_->index.Projects()[static_cast<size_t>(p)]->path;
        const auto slot = std::find(projectPaths_.begin(), projectPaths_.end(), path);
        // A project that the last search for projects no longer found has no slot to mark, so all
        // are analysed whole.
        if (slot == projectPaths_.end()) {
          std::fill(dirty_.begin(), dirty_.end(), true);
        } else {
          // A set, so several edits of one file before the next round cost one reading of it.
          changedKeys_[static_cast<size_t>(slot - projectPaths_.begin())].insert(key);
        }
      }
    } else if (knownFiles_.count(key) > 0) {
      // It was in a project and is no more: which one it joins again only a whole
      // analysis tells.
      std::fill(dirty_.begin(), dirty_.end(), true);
    } else {
      return;  // in no project
    }
    analysisDue_ = true;
  }
  changed_.notify_all();
}

void Server::ScheduleAll(bool findProjects) {
  {
    std::lock_guard lock(mutex_);
    // Joined with the earlier value: a call with false must not undo a search for projects that is
    // asked for but not begun.
    findProjects_ = findProjects_ || findProjects;
    std::fill(dirty_.begin(), dirty_.end(), true);
    analysisDue_ = true;
  }
  changed_.notify_all();
}

void Server::AnalysisLoop() {
  for (;;) {
    std::vector<std::string> paths;
    std::vector<size_t> todo;
    std::shared_ptr<const std::map<std::string, std::string>> overlays;
    int codePage = 1252;
    bool find = false;
    std::vector<std::string> folders;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || analysisDue_; });
      if (stop_) return;
      analysisDue_ = false;
      analysing_ = true;
      find = findProjects_;
      findProjects_ = false;
      folders = searchFolders_;
      codePage = codePage_;
    }
    if (find) {
      WorkspaceProjects found = FindWorkspaceProjects(folders, codePage);
      for (const std::string& warning : found.warnings) Log(kLogWarning, warning);
      Log(kLogInfo, std::to_string(found.projects.size()) + " project(s) in the workspace");
      std::lock_guard lock(mutex_);
      if (found.projects != projectPaths_) {
        projectPaths_ = std::move(found.projects);
        analysed_.assign(projectPaths_.size(), nullptr);
        dirty_.assign(projectPaths_.size(), true);
        changedKeys_.assign(projectPaths_.size(), {});
      }
    }
    std::vector<std::vector<std::string>> keys;
    {
      std::lock_guard lock(mutex_);
      paths = projectPaths_;
      keys.resize(paths.size());
      for (size_t slot = 0; slot < dirty_.size(); ++slot) {
        if (dirty_[slot] || !changedKeys_[slot].empty()) todo.push_back(slot);
        if (!dirty_[slot]) keys[slot].assign(changedKeys_[slot].begin(), changedKeys_[slot].end());
        dirty_[slot] = false;
        changedKeys_[slot].clear();
      }
      overlays = std::make_shared<const std::map<std::string, std::string>>(overlays_);
    }
    host::ReadOptions options;
    options.codePage = codePage;
    options.keepFileBytes = false;  // the server never writes a file back
    options.replacement = [overlays](const std::string& path) -> std::optional<std::string> {
      if (overlays->empty()) return std::nullopt;
      const auto it = overlays->find(FileKey(path));
      if (it == overlays->end()) return std::nullopt;
      // The editor's text is UTF-8 whatever the project's code page.
      return std::string(host::kUtf8Bom) + it->second;
    };
    // The projects due are analysed at once, each on its share of the threads; what they
    // say is logged afterwards in the order of the projects.
    struct Outcome {
      std::shared_ptr<const ProjectState> state;
      std::vector<std::pair<int, std::string>> log;
      bool whole = false;
    };
    std::vector<Outcome> outcomes(todo.size());
    const int concurrent = static_cast<int>(std::min<size_t>(todo.size(), static_cast<size_t>(std::max(1, options_.threads))));
    const int share = std::max(1, options_.threads / std::max(1, concurrent));
    plixo::ParallelFor(todo.size(), concurrent, [&](size_t t) {
      const size_t slot = todo[t];
      Outcome& outcome = outcomes[t];
      std::string error;
      if (analysed_[slot] && !keys[slot].empty()) {
        // Only the changed files read again, and searched only where they matter.
        if (auto state = Reanalyse(analysed_[slot], keys[slot], options, error, share)) {
          outcome.state = std::move(state);
          return;
        }
        outcome.log.emplace_back(kLogInfo, error + "; " + paths[slot] + " is analysed whole");
        error.clear();
      }
      outcome.whole = true;
      const bool first = analysed_[slot] == nullptr;
      auto analysed = AnalyseProjectFile(paths[slot], options, share, error);
      if (!analysed) {
        outcome.log.emplace_back(kLogError, error);
        return;
      }
      if (first) {
        for (const std::string& warning : analysed->read.warnings) outcome.log.emplace_back(kLogWarning, warning);
      }
      outcome.state = StateOf(std::move(analysed));
    });
    bool whole = false;
    for (size_t t = 0; t < todo.size(); ++t) {
      for (const auto& [level, message] : outcomes[t].log) Log(level, message);
      analysed_[todo[t]] = std::move(outcomes[t].state);
      whole = whole || outcomes[t].whole;
    }
    auto snapshot = std::make_shared<Snapshot>();
    std::vector<std::shared_ptr<const ProjectState>> projects;
    for (size_t slot = 0; slot < analysed_.size(); ++slot) {
      if (!analysed_[slot]) continue;
      projects.push_back(analysed_[slot]);
      snapshot->projectSlots.push_back(slot);
    }
    std::shared_ptr<const Snapshot> previous;
    {
      std::lock_guard lock(mutex_);
      previous = snapshot_;
    }
    // The binder binds the same projects (all of them together: a group's references between
    // them are resolved). The first binding comes with the first answers; after that the
    // tree's new answers are published first and the binding follows (requests meanwhile
    // are answered from the last one).
    // After an edit the binding is made from the last one (only what the edit can touch
    // is bound anew; the rest is shared with it).
    const std::vector<std::shared_ptr<const ProjectState>> bindStates = projects;
    std::shared_ptr<const BinderIndex> bound;
    std::shared_ptr<const BinderIndex> lastBinding;
    auto bind = [&] {
      try {
        bound = lastBinding ? std::make_shared<const BinderIndex>(*lastBinding, bindStates, options_.threads)
                            : std::make_shared<const BinderIndex>(bindStates, options_.threads);
      } catch (const std::exception& e) {
        Log(kLogError, std::string("binding failed: ") + e.what());
      }
      lastBinding.reset();
    };
    bool haveBinder = false;
    {
      std::lock_guard lock(mutex_);
      haveBinder = binder_ != nullptr;
      lastBinding = binder_;
    }
    // The binding is made beside the tree's index (both only read the states); the first
    // comes with the first answers, a later one is published after the tree's.
    if (haveBinder && options_.beforeBinding) options_.beforeBinding();
    std::thread binding;
    try {
      binding = std::thread(bind);
    } catch (const std::system_error&) {
      bind();  // no thread to spare: one after the other
    }
    // The index of the last analysis gives what the searches done again left as it was.
    if (previous && previous->projectSlots == snapshot->projectSlots) {
      snapshot->index = ReferenceIndex(previous->index, std::move(projects));
    } else {
      snapshot->index = ReferenceIndex(std::move(projects));
    }
    previous.reset();
    if (!haveBinder && binding.joinable()) binding.join();
    if (options_.beforePublish) options_.beforePublish();
    std::shared_ptr<const Snapshot> last;
    {
      std::lock_guard lock(mutex_);
      for (const FileInfo& file : snapshot->index.Files()) knownFiles_.insert(file.key);
      last = std::exchange(snapshot_, std::move(snapshot));
      if (!haveBinder) binder_ = bound;
    }
    changed_.notify_all();
    last.reset();
    if (haveBinder) {
      if (binding.joinable()) binding.join();
      std::shared_ptr<const BinderIndex> before;
      {
        std::lock_guard lock(mutex_);
        before = std::exchange(binder_, bound);
      }
      changed_.notify_all();
    }
    bound.reset();
    // The diagnostics of the new answers, here: requests are answered meanwhile.
    try {
      PublishDiagnostics();
    } catch (const std::exception& e) {
      Log(kLogError, std::string("diagnostics failed: ") + e.what());
    }
    {
      std::lock_guard lock(mutex_);
      analysing_ = false;
    }
    changed_.notify_all();
    // What a whole analysis let go of (its tree) goes back to the system while the new
    // answers are served.
    if (whole) TrimHeap();
  }
}

std::shared_ptr<const BinderIndex> Server::CurrentBinder() {
  std::lock_guard lock(mutex_);
  return binder_;
}

void Server::PublishDiagnostics() {
  std::shared_ptr<const Snapshot> snapshot;
  std::shared_ptr<const BinderIndex> binding;
  {
    std::lock_guard lock(mutex_);
    snapshot = snapshot_;
    binding = binder_;
  }
  if (!snapshot) return;
  if (binding) UpdateBindingDiagnostics(*binding);
  const Answers answers(snapshot->index, encoding_);
  // Each file's diagnostics as text, on all threads; then those that changed are sent.
  const std::vector<FileInfo>& files = snapshot->index.Files();
  // A file's: the tree's as text, and the binding's as worked out for its first
  // component (the JSON elements, with their hash).
  std::vector<std::string> texts(files.size());
  std::vector<std::int32_t> boundAt(files.size(), -1);
  plixo::ParallelFor(files.size(), std::max(1, options_.threads), [&](size_t f) {
    const std::vector<std::int32_t>* components = binding ? binding->ComponentsOf(files[f].key) : nullptr;
    // Where the binding holds the file, its `unused` replaces the tree's unused-member hints.
    texts[f] = Dump(WithBindingDiagnostics(answers.Diagnostics(files[f]), json::array(), components != nullptr));
    if (components && !components->empty() && static_cast<size_t>(components->front()) < bindingDiagnostics_.size()) {
      boundAt[f] = components->front();
    }
  });
  std::set<std::string> current;
  for (size_t f = 0; f < files.size(); ++f) {
    const FileInfo& file = files[f];
    current.insert(file.uri);
    const std::string* bound = boundAt[f] >= 0 ? &bindingDiagnostics_[static_cast<size_t>(boundAt[f])] : nullptr;
    // What was sent is known by its lengths and 64-bit hashes of its two parts.
    const Sent sent{texts[f].size() + (bound ? bound->size() : 0), TextHash(texts[f]),
                    bound ? bindingHashes_[static_cast<size_t>(boundAt[f])] : 0};
    auto [at, fresh] = published_.try_emplace(file.uri, sent);
    if (!fresh && at->second == sent) continue;
    at->second = sent;
    std::string& text = texts[f];
    if (bound && !bound->empty()) text.insert(text.size() - 1, (text.size() > 2 ? "," : "") + *bound);
    // The message as Send would write it, without reading the text back.
    SendBody(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":)" + text +
             R"(,"uri":)" + Dump(json(file.uri)) + "}}");
  }
  for (auto it = published_.begin(); it != published_.end();) {
    if (current.count(it->first) > 0) {
      ++it;
      continue;
    }
    Send(json{{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", it->first}, {"diagnostics", json::array()}}}});
    it = published_.erase(it);
  }
}

void Server::UpdateBindingDiagnostics(const BinderIndex& binding) {
  if (binding.Generation() == diagnosedBinding_) return;
  const size_t n = binding.Symbols().components.size();
  BindingDiagnostics rules(binding);
  // After an edit the components bound again or whose declarations' uses changed are
  // worked out again (a file of several projects at its first component); all of them
  // when the late-bound names changed, since a public member of any class may be what
  // one of them calls.
  std::vector<char> todo(n, 1);
  if (binding.MadeFrom() != 0 && binding.MadeFrom() == diagnosedBinding_ && bindingDiagnostics_.size() == n &&
      rules.LooseNames() == looseNames_) {
    std::fill(todo.begin(), todo.end(), 0);
    for (int c : binding.ChangedComponents()) {
      if (c < 0 || static_cast<size_t>(c) >= n) continue;
      const auto* components = binding.ComponentsOf(binding.KeyOf(c));
      for (std::int32_t k : components ? *components : std::vector<std::int32_t>{c}) todo[static_cast<size_t>(k)] = 1;
    }
  } else {
    bindingDiagnostics_.assign(n, "");
    bindingHashes_.assign(n, 0);
  }
  plixo::ParallelFor(n, std::max(1, options_.threads), [&](size_t k) {
    if (!todo[k]) return;
    const std::int32_t c = static_cast<std::int32_t>(k);
    const std::string key = binding.KeyOf(c);
    const auto* components = binding.ComponentsOf(key);
    std::string text;
    if (components && !components->empty() && components->front() == c) {
      text = Dump(rules.Json(key, encoding_));
      text = text.substr(1, text.size() - 2);  // the elements, without the brackets
    }
    bindingHashes_[k] = TextHash(text);
    bindingDiagnostics_[k] = std::move(text);
  });
  looseNames_ = rules.TakeLooseNames();
  diagnosedBinding_ = binding.Generation();
}

void Server::Send(const json& message) { SendBody(Dump(message)); }

void Server::SendBody(const std::string& body) {
  std::lock_guard lock(outputMutex_);
  output_(body);
}

void Server::Respond(const json& id, json result) {
  Send(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::RespondError(const json& id, int code, const std::string& message) {
  Send(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Log(int type, const std::string& text) {
  if (options_.log) options_.log("plixo-lsp: " + text);
  // Until initialize has succeeded messages go to the log callback alone, as the client is not
  // ready for them.
  if (clientReady_) {
    Send(json{{"jsonrpc", "2.0"},
              {"method", "window/logMessage"},
              {"params", {{"type", type}, {"message", text}}}});
  }
}

}  // namespace lsp
