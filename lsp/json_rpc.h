#pragma once
// The protocol's transport: messages framed by a Content-Length header over a byte stream
// (the server's standard input and output), and the JSON-RPC error codes.
//
// A MessageReader belongs to the one thread that reads; it never reads past the message
// it returns, so it never blocks on input the client has not sent yet.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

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
  /// without a usable Content-Length, a header line that is too long or has no colon, or
  /// a body that is too long (it is skipped) or cut off by the end of the input (kEnd
  /// follows). kEnd at the end of the input.
  Status Next(std::string& body, std::string& error);

 private:
  /// One header line without its line end; false at the end of the input.
  bool ReadLine(std::string& line, bool& tooLong);

  std::istream& in_;
};

/// The body with its header, ready to write.
std::string Frame(std::string_view body);

}  // namespace lsp
