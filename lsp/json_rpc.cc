/*
 * Cuts an input stream into message bodies and puts the header on outgoing ones. Next takes header
 * lines from ReadLine until a blank one, keeps the length it finds, then consumes the body. A
 * fault in a header line is held in error and reported only after the header has ended and the
 * body that a valid length announces has been consumed, so the next call starts at a new header.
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
           // std::tolower is undefined for negative values other than EOF, and a plain char above
           // 0x7F can be negative.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool MessageReader::ReadLine(std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  for (;;) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) return !line.empty() || tooLong;
    if (c == '\n') break;
    // Excess bytes are dropped but still read up to the line feed, so memory stays bounded and the
    // next call starts on a new line. The carriage return counts too: 8192 characters followed by
    // CR LF are too long.
    if (line.size() < kMaxHeaderLine) line += static_cast<char>(c);
    else tooLong = true;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

MessageReader::Status MessageReader::Next(std::string& body, std::string& error) {
  body.clear();
  error.clear();
  std::string line;
  bool sawHeader = false;
  bool haveLength = false;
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
    // from_chars stops at the first non-digit, so "12x" leaves end short of the value's end; "-5"
    // and a number too large for size_t set ec.
    if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
      if (error.empty()) error = "Content-Length is not a number: \"" + std::string(value.substr(0, 40)) + "\"";
      continue;
    }
    haveLength = true;
    length = n;
  }
  if (!haveLength) {
    if (error.empty()) error = "a message header without Content-Length";
    return Status::kBadFrame;
  }
  if (length > kMaxBody) {
    // Skip the body so that the next message can still be read.
    char buffer[65536];
    size_t left = length;
    while (left > 0 && in_) {
      // With a length of 268435457, one over the limit, this reads 4096 full chunks and then a
      // single byte.
      in_.read(buffer, static_cast<std::streamsize>(std::min(left, sizeof buffer)));
      left -= static_cast<size_t>(in_.gcount());
    }
    error = "a message of " + std::to_string(length) + " bytes; at most " + std::to_string(kMaxBody) +
            " are read";
    return Status::kBadFrame;
  }
  if (!error.empty()) {
    // A malformed line beside a good length: the length still frames the body.
    std::string ignored(length, '\0');
    in_.read(ignored.data(), static_cast<std::streamsize>(length));
    return Status::kBadFrame;
  }
  body.resize(length);
  in_.read(body.data(), static_cast<std::streamsize>(length));
  // A short read leaves the stream in its end state, so the following call finds no header and
  // returns kEnd.
  if (static_cast<size_t>(in_.gcount()) != length) {
    body.clear();
    error = "the input ended inside a message of " + std::to_string(length) + " bytes";
    return Status::kBadFrame;
  }
  return Status::kMessage;
}

std::string Frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace lsp
