/*
 * Cuts a byte stream into messages, parses their JSON within limits and frames outgoing bodies.
 * Next collects header lines through ReadLine up to a blank line, then reads or skips the body by
 * its length. Two members carry state from one call to the next: resync_ makes the next call
 * search for a header first, and pending_ hands the header name found there to ReadLine.
 * ParseMessage takes a body and, when it goes beyond a limit, has IdOf read it a second time for
 * the id alone.
 */
#include "lsp/json_rpc.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lsp {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Starts from pending_, whose bytes have already left the stream. An overlong line is still read
// to its LF, with the excess dropped, so the next call starts on a fresh line. A last line without
// an LF is returned; the call after it gives false.
bool MessageReader::ReadLine(std::string& line, bool& tooLong) {
  line = std::move(pending_);
  pending_.clear();
  tooLong = false;
  for (;;) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) return !line.empty() || tooLong;
    if (c == '\n') break;
    if (line.size() < kMaxHeaderLine) line += static_cast<char>(c);
    else tooLong = true;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Matches byte by byte, also in the middle of a line, since the leftover body need not end with
// one. The header's value stays unread in the stream. At the end of the input pending_ stays
// empty, so Next gives kEnd.
void MessageReader::SkipToNextHeader() {
  static constexpr std::string_view kName = "content-length:";
  size_t matched = 0;
  while (matched < kName.size()) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) return;
    const char lower = static_cast<char>(std::tolower(c));
    // The name's first letter occurs in it only once: a mismatch restarts at most there.
    matched = lower == kName[matched] ? matched + 1 : lower == kName[0] ? 1 : 0;
  }
  pending_ = "Content-Length:";
}

MessageReader::Status MessageReader::Next(std::string& body, std::string& error) {
  body.clear();
  error.clear();
  if (resync_) {
    resync_ = false;
    SkipToNextHeader();
  }
  std::string line;
  bool sawHeader = false;
  bool haveLength = false;
  bool lengthsDisagree = false;
  size_t length = 0;
  for (;;) {
    bool tooLong = false;
    if (!ReadLine(line, tooLong)) {
      if (!sawHeader) return Status::kEnd;
      error = "the input ended inside a message header";
      return Status::kBadFrame;
    }
    if (line.empty() && !tooLong) {
      if (!sawHeader) continue;  // blank lines between messages
      break;
    }
    sawHeader = true;
    // A bad line does not end the loop: the remaining headers are read up to the blank line, as a
    // good length among them still tells how much to skip. The first error is the one kept, unless
    // two lengths disagree.
    if (tooLong) {
      if (error.empty()) error = "a header line longer than " + std::to_string(kMaxHeaderLine) + " bytes";
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (error.empty()) error = "a header line without a colon: \"" + line.substr(0, 80) + "\"";
      continue;
    }
    const std::string_view name = Trim(std::string_view(line).substr(0, colon));
    const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
    if (!EqualsNoCase(name, "Content-Length")) continue;
    size_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The number must fill the whole value: "12x" stops early, "-1" does not parse as unsigned,
    // and a number too large for size_t sets ec.
    if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
      if (error.empty()) error = "Content-Length is not a number: \"" + std::string(value.substr(0, 40)) + "\"";
      continue;
    }
    // Repeated equal lengths are accepted. With 10 and 20, 10 is kept, so skipping cannot run into
    // the next message if 10 was right.
    if (haveLength && n != length) {
      lengthsDisagree = true;
      error = "two Content-Length headers that disagree (" + std::to_string(std::min(length, n)) + " and " +
              std::to_string(std::max(length, n)) + ")";
      length = std::min(length, n);
      continue;
    }
    haveLength = true;
    length = n;
  }
  // Nothing is skipped here, so the next call reads header lines from just after the blank line.
  if (!haveLength) {
    if (error.empty()) error = "a message header without Content-Length";
    return Status::kBadFrame;
  }
  if (length > kMaxBody) {
    // Skip the body so that the next message can still be read.
    char buffer[65536];
    size_t left = length;
    // The stream's state ends the loop when the input stops before `left` reaches 0.
    while (left > 0 && in_) {
      in_.read(buffer, static_cast<std::streamsize>(std::min(left, sizeof buffer)));
      left -= static_cast<size_t>(in_.gcount());
    }
    error = "a message of " + std::to_string(length) + " bytes; at most " + std::to_string(kMaxBody) +
            " are read";
    resync_ = lengthsDisagree;
    return Status::kBadFrame;
  }
  // Must follow the kMaxBody check, which bounds the buffer allocated here.
  if (!error.empty()) {
    // A malformed line beside a good length: the length still frames the body.
    std::string ignored(length, '\0');
    in_.read(ignored.data(), static_cast<std::streamsize>(length));
    resync_ = lengthsDisagree;
    return Status::kBadFrame;
  }
  body.resize(length);
  in_.read(body.data(), static_cast<std::streamsize>(length));
  if (static_cast<size_t>(in_.gcount()) != length) {
    body.clear();
    error = "the input ended inside a message of " + std::to_string(length) + " bytes";
    return Status::kBadFrame;
  }
  return Status::kMessage;
}

namespace {

/// Thrown from the parser's callback to stop at the first value beyond the limits.
struct OverLimit {
  std::string why;
};

/// The top-level "id" of a message that was refused, read without building the rest (its
/// containers are dropped as they are read); null when there is none or it is no scalar.
nlohmann::json IdOf(const std::string& body) {
  using nlohmann::json;
  // Carries the answer from a key event to the value event that follows it.
  bool idNext = false;
  const json message = json::parse(
      body,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 0) return true;  // the message itself (its start, its end)
        if (depth > 1) return false;
        if (event == json::parse_event_t::key) {
          idNext = parsed == "id";
          return idNext;
        }
        // A member's value: only the id's, and only when it is no container.
        return idNext && event == json::parse_event_t::value;
      },
      false);
  // A body that breaks off or is malformed further on parses to a discarded value, so its id is
  // lost even if it came first. A fractional id gives null too.
  if (!message.is_object() || !message.contains("id")) return nullptr;
  const json& id = message["id"];
  return id.is_string() || id.is_number_integer() ? id : json();
}

}  // namespace

bool ParseMessage(const std::string& body, nlohmann::json& message, nlohmann::json& id, std::string& error) {
  using nlohmann::json;
  id = nullptr;
  size_t values = 0;
  try {
    message = json::parse(
        body,
        [&](int depth, json::parse_event_t event, json&) {
          if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
            // The outermost container has depth 0, so 128 nested ones reach depth 127 and the
            // 129th throws. Returning false would merely drop that value and let the parser read
            // on.
            if (depth >= MessageLimits::kMaxDepth) {
              throw OverLimit{"it nests deeper than " + std::to_string(MessageLimits::kMaxDepth) + " levels"};
            }
          } else if (event != json::parse_event_t::value) {
            return true;  // keys and ends
          }
          // Containers count once, at their start, and scalars once: an array of 999,999 zeros
          // makes exactly 1,000,000 values and passes.
          if (++values > MessageLimits::kMaxValues) {
            throw OverLimit{"it holds more than " + std::to_string(MessageLimits::kMaxValues) + " values"};
          }
          return true;
        },
        false);
  } catch (const OverLimit& over) {
    message = nullptr;
    id = IdOf(body);
    error = "the message is refused: " + over.why;
    return false;
  }
  // With exceptions turned off in the parse call, a syntax error shows up as a discarded value.
  // The id stays null then.
  if (message.is_discarded()) {
    error = "the message is not JSON";
    return false;
  }
  return true;
}

// The length counts bytes, not characters, as the reader does.
std::string Frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace lsp
