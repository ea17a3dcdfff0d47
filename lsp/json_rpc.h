#pragma once
// The protocol's transport: messages framed by a Content-Length header over a byte stream
// (the server's standard input and output), their JSON read within limits, and the
// JSON-RPC error codes.
//
// A MessageReader belongs to the one thread that reads; it never reads past the message
// it returns, so it never blocks on input the client has not sent yet.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lsp {

enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
  kRequestCancelled = -32800,
};

class MessageReader {
 public:
  /// Bodies longer than this are refused (and skipped).
  static constexpr size_t kMaxBody = 256u << 20;
  static constexpr size_t kMaxHeaderLine = 8192;

  explicit MessageReader(std::istream& in) : in_(in) {}

  enum class Status { kMessage, kBadFrame, kEnd };
  /// The next message's body. kBadFrame, with `error` saying why, for a header block
  /// without a usable Content-Length, a header line that is too long or has no colon, two
  /// Content-Length headers of different values, or a body that is too long (it is
  /// skipped) or cut off by the end of the input (kEnd follows). kEnd at the end of the
  /// input.
  ///
  /// After two lengths that disagree, which bytes are the body is unknown: the shorter
  /// length is skipped, and the next call skips on to the next Content-Length header
  /// (which the longer body, when it was the right one, cannot hold unquoted), so the
  /// next message is read whichever length was true.
  Status Next(std::string& body, std::string& error);

 private:
  /// One header line without its line end; false at the end of the input.
  bool ReadLine(std::string& line, bool& tooLong);
  /// Skips to the next "Content-Length:" (any letter case) and leaves it in pending_.
  void SkipToNextHeader();

  std::istream& in_;
  bool resync_ = false;  // the last frame's end is unknown
  std::string pending_;  // read ahead: the start of the next header line
};

/// What one message may make once parsed: each value (a scalar, an array or an object,
/// and each member) costs some 16 to 100 bytes beside its text, so the count of values
/// bounds a message's memory where its length does not ("[[],[],...]" makes some 25
/// times its size); the depth keeps every walk of a value (copies, comparisons, dumps)
/// well inside the smallest thread stack.
struct MessageLimits {
  static constexpr int kMaxDepth = 128;
  static constexpr size_t kMaxValues = 1'000'000;
};

/// Parses a message body. False, with `error` saying why, for a body that is no JSON or
/// nests deeper or holds more values than MessageLimits allow (it is refused before it is
/// built whole); `id` is then the message's "id" when that could still be read, else null.
bool ParseMessage(const std::string& body, nlohmann::json& message, nlohmann::json& id, std::string& error);

/// The body with its header, ready to write.
std::string Frame(std::string_view body);

}  // namespace lsp
