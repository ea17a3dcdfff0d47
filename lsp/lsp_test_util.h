#pragma once
// A small JSON-RPC client for the server's tests: it talks to a Server in this process
// through the same message bodies an editor would send, keeps every message the server
// sends, and waits (boundedly) for responses. Also: a temporary copy of a project folder.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/documents.h"
#include "lsp/server.h"

namespace lsp {

using nlohmann::json;

/// A folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("plixo-lsp-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string Uri() const { return UriOfPath(path_.string()); }
  std::string UriOf(const std::string& name) const { return UriOfPath((path_ / name).string()); }
  /// Copies the sample project's files into the folder.
  void CopySample() const {
    const std::filesystem::path sample = std::filesystem::path(PLIXO_SOURCE_DIR) / "examples" / "Sample";
    for (const auto& entry : std::filesystem::directory_iterator(sample)) {
      std::filesystem::copy_file(entry.path(), path_ / entry.path().filename());
    }
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};

/// The first block fenced with `fence` ("```lua") after the README's text `heading`, as an
/// editor's configuration file; "" when the README has none.
inline std::string ReadmeBlock(const std::string& heading, const std::string& fence) {
  std::ifstream readme(std::string(PLIXO_SOURCE_DIR) + "/README.md", std::ios::binary);
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const size_t at = all.find(heading);
  if (at == std::string::npos) return "";
  const size_t start = all.find(fence + "\n", at);
  if (start == std::string::npos) return "";
  const size_t end = all.find("```", start + fence.size() + 1);
  if (end == std::string::npos) return "";
  return all.substr(start + fence.size() + 1, end - start - fence.size() - 1);
}

/// A bin/ folder in `folder` whose plixo-lsp is `program`, for a PATH that names the server
/// as an editor's configuration does; returns the folder.
inline std::filesystem::path ServerOnPath(const TempFolder& folder, const std::string& program) {
  const std::filesystem::path bin = folder.Path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(program, bin / "plixo-lsp");
  return bin;
}

class Driver {
 public:
  explicit Driver(ServerOptions options = {}) {
    server_ = std::make_unique<Server>(
        [this](const std::string& body) {
          std::lock_guard lock(mutex_);
          received_.push_back(json::parse(body));
          arrived_.notify_all();
        },
        std::move(options));
  }

  Server& server() { return *server_; }

  /// Sends a request and returns its response (the whole message); a null json after a
  /// minute without one (the test then fails).
  json Request(const std::string& method, json params) {
    const int id = ++nextId_;
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return Response(id);
  }
  json Response(const json& id) {
    std::unique_lock lock(mutex_);
    json found;
    const bool ok = arrived_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const json& m : received_) {
        if (m.contains("id") && m["id"] == id && !m.contains("method")) {
          found = m;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(ok) << "no response to request " << id.dump();
    return found;
  }
  /// Every response with that id received so far (no waiting).
  std::vector<json> Responses(const json& id) {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const json& m : received_) {
      if (m.contains("id") && m["id"] == id && !m.contains("method")) out.push_back(m);
    }
    return out;
  }
  /// The result of a request that must succeed.
  json Result(const std::string& method, json params) {
    const json response = Request(method, std::move(params));
    EXPECT_TRUE(response.contains("result")) << method << ": " << response.dump();
    return response.value("result", json());
  }
  void Notify(const std::string& method, json params) {
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  void Send(const json& message) { server_->Receive(message.dump()); }
  void SendRaw(const std::string& body) { server_->Receive(body); }

  json Initialize(const std::string& rootUri, json initializationOptions = json::object(),
                  json capabilities = json::object()) {
    json result = Result("initialize", {{"processId", nullptr},
                                        {"rootUri", rootUri},
                                        {"capabilities", std::move(capabilities)},
                                        {"initializationOptions", std::move(initializationOptions)}});
    Notify("initialized", json::object());
    return result;
  }

  /// Messages received so far with that method.
  std::vector<json> Notifications(const std::string& method) {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const json& m : received_) {
      if (m.value("method", "") == method) out.push_back(m);
    }
    return out;
  }
  /// The diagnostics last published for a URI (after WaitIdle); empty when none were.
  json Diagnostics(const std::string& uri) {
    json last = json::array();
    for (const json& m : Notifications("textDocument/publishDiagnostics")) {
      if (m["params"]["uri"] == uri) last = m["params"]["diagnostics"];
    }
    return last;
  }
  void WaitIdle() { server_->WaitIdle(); }

  static json Doc(const std::string& uri) { return {{"uri", uri}}; }
  static json At(const std::string& uri, int line, int character) {
    return {{"textDocument", Doc(uri)}, {"position", {{"line", line}, {"character", character}}}};
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<json> received_;
  int nextId_ = 0;
  std::unique_ptr<Server> server_;
};

}  // namespace lsp
