#include "host/encoding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "host/text_chars.h"
#include "platform/codepage.h"
#include "platform/utf8.h"

namespace host {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

using Probe = platform::CodePageConverter::Result;

/// User-defined characters (the Private Use Area) mean something only on the machine that
/// defined their glyphs, and the systems' tables disagree on which bytes have them.
bool IsPrivateUse(std::uint32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }
}  // namespace

void AppendUtf8(std::uint32_t c, std::string& out) { AppendUtf8(out, static_cast<char32_t>(c)); }

bool StripUtf8Bom(std::string_view& bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) != kUtf8Bom) return false;
  bytes.remove_prefix(kUtf8Bom.size());
  return true;
}

void AppendUtf8Checked(std::string_view bytes, std::string& out) {
  platform::AppendRepairedUtf8(bytes, out);
}

std::unique_ptr<AnsiCodec> AnsiCodec::Build(int codePage) {
  // Unicode forms and stateful encodings are no ANSI code pages.
  static constexpr int kRejected[] = {1200, 1201, 12000, 12001, 65000, 65001};
  if (codePage <= 0 || std::find(std::begin(kRejected), std::end(kRejected), codePage) !=
                           std::end(kRejected)) {
    return nullptr;
  }
  const std::unique_ptr<platform::CodePageConverter> converter =
      platform::CodePageConverter::Open(codePage);
  if (!converter) return nullptr;

  std::unique_ptr<AnsiCodec> codec(new AnsiCodec);
  codec->codePage_ = codePage;
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    std::uint32_t cp = 0;
    switch (converter->Convert(&byte, 1, cp)) {
      case Probe::kOne: codec->single_[b] = IsPrivateUse(cp) ? kInvalid : cp; break;
      case Probe::kIncomplete: codec->single_[b] = kLead; codec->doubleByte_ = true; break;
      case Probe::kInvalid: codec->single_[b] = kInvalid; break;
    }
  }
  // The readers split lines and find keywords on the raw bytes: the code page must keep
  // line ends, blanks, quotes, '=', letters and digits where ASCII has them.
  const std::string kept = "\n\r \"'=_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (const char c : kept) {
    if (codec->single_[static_cast<unsigned char>(c)] != static_cast<unsigned char>(c)) {
      return nullptr;
    }
  }
  if (codec->doubleByte_) {
    codec->pairs_.assign(65536, kInvalid);
    for (int lead = 0x80; lead < 256; ++lead) {
      if (codec->single_[lead] != kLead) continue;
      for (int trail = 0; trail < 256; ++trail) {
        const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                       static_cast<unsigned char>(trail)};
        std::uint32_t cp = 0;
        if (converter->Convert(pair, 2, cp) == Probe::kOne && !IsPrivateUse(cp)) {
          codec->pairs_[lead << 8 | trail] = cp;
        }
      }
    }
    for (int lead = 0; lead < 0x80; ++lead) {
      if (codec->single_[lead] == kLead) codec->single_[lead] = kInvalid;
    }
    // A lead byte none of whose pairs is left is no lead byte (a user-defined area).
    for (int lead = 0x80; lead < 256; ++lead) {
      if (codec->single_[lead] != kLead) continue;
      bool any = false;
      for (int trail = 0; trail < 256 && !any; ++trail) any = codec->pairs_[lead << 8 | trail] != kInvalid;
      if (!any) codec->single_[lead] = kInvalid;
    }
  }
  // The rule for the bytes a code page leaves undefined, the same on every system: one of
  // 0x80-0x9F stands for the control character of its number (U+0080-U+009F), as Windows
  // decodes it and as the environment there hands it on; every other one becomes U+FFFD.
  // (iconv knows none of them; Windows knows the first kind.)
  for (int b = 0x80; b < 0xA0; ++b) {
    if (codec->single_[b] == kInvalid) codec->single_[b] = static_cast<std::uint32_t>(b);
  }
  codec->asciiSame_ = true;
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80 && codec->single_[b] != static_cast<std::uint32_t>(b)) codec->asciiSame_ = false;
    if (codec->single_[b] == kLead) continue;
    std::string utf8;
    AppendUtf8(codec->single_[b] == kInvalid ? kReplacement : codec->single_[b], utf8);
    std::copy(utf8.begin(), utf8.end(), codec->singleUtf8_[b]);
    codec->singleUtf8Size_[b] = static_cast<std::uint8_t>(utf8.size());
  }
  for (int b = 0; b < 256; ++b) {
    if (codec->single_[b] < kLead) {
      codec->reverse_.emplace_back(codec->single_[b], static_cast<std::uint16_t>(b));
    }
  }
  for (size_t i = 0; i < codec->pairs_.size(); ++i) {
    if (codec->pairs_[i] != kInvalid) {
      codec->reverse_.emplace_back(codec->pairs_[i], static_cast<std::uint16_t>(i));
    }
  }
  // Where several byte sequences give one character, the single byte, then the lowest, wins.
  std::stable_sort(codec->reverse_.begin(), codec->reverse_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  codec->reverse_.erase(
      std::unique(codec->reverse_.begin(), codec->reverse_.end(),
                  [](const auto& a, const auto& b) { return a.first == b.first; }),
      codec->reverse_.end());
  return codec;
}

std::shared_ptr<const AnsiCodec> AnsiCodec::Get(int codePage) {
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<const AnsiCodec>> codecs;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = codecs.find(codePage);
  if (it == codecs.end()) it = codecs.emplace(codePage, Build(codePage)).first;
  return it->second;
}

void AnsiCodec::AppendDecoded(std::string_view ansi, std::string& out) const {
  const auto* p = reinterpret_cast<const unsigned char*>(ansi.data());
  const size_t n = ansi.size();
  size_t i = 0;
  if (asciiSame_) {  // most text is ASCII: copied as it stands, up to its first other byte
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    for (std::uint64_t word; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      if ((word & kHigh) != 0) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    out.append(ansi.data(), i);
    if (i == n) return;
  }
  // Every byte gives at most four bytes of UTF-8; write into room made beforehand.
  const size_t start = out.size();
  out.resize(start + 4 * (n - i));
  char* w = out.data() + start;
  while (i < n) {
    if (asciiSame_) {
      size_t j = i;
      while (j < n && p[j] < 0x80) ++j;
      if (j > i) {
        std::memcpy(w, p + i, j - i);
        w += j - i;
        i = j;
        if (i == n) break;
      }
    }
    const unsigned char b = p[i];
    if (const std::uint8_t size = singleUtf8Size_[b]; size != 0) {
      std::memcpy(w, singleUtf8_[b], size);
      w += size;
      ++i;
      continue;
    }
    // A lead byte: with a valid trail byte one character, else U+FFFD for the lead alone.
    const std::uint32_t cp = i + 1 < n ? pairs_[b << 8 | p[i + 1]] : kInvalid;
    std::string utf8;
    AppendUtf8(cp == kInvalid ? kReplacement : cp, utf8);
    std::memcpy(w, utf8.data(), utf8.size());
    w += utf8.size();
    i += cp == kInvalid ? 1 : 2;
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

std::string AnsiCodec::Decode(std::string_view ansi) const {
  std::string out;
  out.reserve(ansi.size());
  AppendDecoded(ansi, out);
  return out;
}

std::string AnsiCodec::Encode(std::string_view utf8, bool* lossless) const {
  std::string out;
  out.reserve(utf8.size());
  bool exact = true;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80 && single_[b] == b) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; anything malformed counts as one invalid byte.
    std::uint32_t cp = kInvalid;
    size_t len = b < 0x80 ? 1 : b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (len == 1) {
      cp = b;
    } else if (len > 1 && i + len <= n) {
      std::uint32_t c = b & (0x3F >> (len - 1));
      bool good = true;
      for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) good = false;
        c = c << 6 | (p[i + k] & 0x3F);
      }
      const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (good && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) cp = c;
    }
    if (cp == kInvalid) len = 1;
    i += len;
    const auto it = std::lower_bound(reverse_.begin(), reverse_.end(), cp,
                                     [](const auto& e, std::uint32_t v) { return e.first < v; });
    if (cp == kInvalid || it == reverse_.end() || it->first != cp) {
      out.push_back('?');
      exact = false;
    } else if (it->second > 0xFF) {
      out.push_back(static_cast<char>(it->second >> 8));
      out.push_back(static_cast<char>(it->second & 0xFF));
    } else {
      out.push_back(static_cast<char>(it->second));
    }
  }
  if (lossless) *lossless = exact;
  return out;
}

}  // namespace host
