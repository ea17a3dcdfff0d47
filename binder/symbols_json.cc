// The JSON writer of the symbols.

#include "binder/symbols_json.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "binder/binder.h"
#include "host/text_chars.h"
#include "vbide/vbide.h"

namespace binder {
namespace {

// Appends text as a quoted JSON string. Printable ASCII without a quote or backslash is copied
// straight through; anything else goes to nlohmann's serializer for escaping.
void Str(std::string& out, std::string_view text) {
  bool plain = true;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Num(std::string& out, long long v) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room and its error code needs no check.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

// Types without a word share "Other"; the "typeCode" key beside it still tells them apart.
const char* TypeLabel(int type) {
  const char* word = vbide::ComponentTypeWord(type);
  return word != nullptr ? word : "Other";
}

// Turns the two-part DeclId into one number: projects come first, then each component's
// declarations in turn. With 1 project and components of 3 and 2 declarations the offsets are 1
// and 4, so {1, 1} becomes 5. The declarations array is written in this same order, which makes an
// id also the position in that array; change both together.
class Ids {
 public:
  explicit Ids(const Symbols& s) {
    long long next = static_cast<long long>(s.projects.size());
    for (const ComponentSymbols& c : s.components) {
      offsets_.push_back(next);
      next += static_cast<long long>(c.declarations.size());
    }
  }
  long long operator()(DeclId id) const {
    // A project's id is its index. An invalid DeclId would come out as -1 here, so callers test
    // Valid() first where an id may be missing.
    if (id.component < 0) return id.index;
    return offsets_[static_cast<size_t>(id.component)] + id.index;
  }

 private:
  std::vector<long long> offsets_;
};

// Starts with a comma, so it can only follow another field of the same object.
void PlaceFields(std::string& out, const Place& p, const char* line, const char* column, const char* fileLine) {
  out += ", \"";
  out += line;
  out += "\": ";
  Num(out, p.line);
  out += ", \"";
  out += column;
  out += "\": ";
  Num(out, p.column);
  out += ", \"";
  out += fileLine;
  out += "\": ";
  Num(out, p.fileLine);
}

// Writes one declaration object. Empty texts, invalid ids and false flags are left out, so a
// missing key means none or false.
void Declaration1(std::string& out, const Symbols& s, const Ids& ids, long long id, int component, const Declaration& d) {
  out += "{\"id\": ";
  Num(out, id);
  out += ", \"name\": ";
  Str(out, d.name);
  out += ", \"kind\": \"";
  out += KindName(d.kind);
  out += "\", \"scope\": \"";
  out += ScopeName(d.scope);
  out += "\", \"component\": ";
  if (component < 0) out += "null"; else Num(out, component);
  PlaceFields(out, d.place, "line", "column", "fileLine");
  out += ", \"extent\": {";
  // Written by hand because this is the first field of the extent object and PlaceFields would put
  // a comma before it.
  out += "\"line\": ";
  Num(out, d.extentStart.line);
  out += ", \"column\": ";
  Num(out, d.extentStart.column);
  out += ", \"fileLine\": ";
  Num(out, d.extentStart.fileLine);
  PlaceFields(out, d.extentEnd, "endLine", "endColumn", "endFileLine");
  out += "}";
  if (!d.type.empty()) {
    out += ", \"type\": ";
    Str(out, d.type);
  }
  if (!d.defaultValue.empty()) {
    out += ", \"value\": ";
    Str(out, d.defaultValue);
  }
  auto ref = [&](const char* key, DeclId target) {
    if (!target.Valid()) return;
    out += ", \"";
    out += key;
    out += "\": ";
    Num(out, ids(target));
  };
  ref("parent", d.parent);
  if (!d.parameters.empty()) {
    out += ", \"parameters\": [";
    for (size_t k = 0; k < d.parameters.size(); ++k) {
      if (k > 0) out += ", ";
      // Parameters are stored as indices within the component, so the component is added before
      // the id is computed.
      Num(out, ids(DeclId{component, d.parameters[k]}));
    }
    out += "]";
  }
  ref("property", d.property);
  ref("handles", d.handles);
  ref("handlesMember", d.handlesMember);
  auto flag = [&](const char* key, bool on) {
    if (!on) return;
    out += ", \"";
    out += key;
    out += "\": true";
  };
  flag("inactive", d.inactive);
  flag("implicit", d.implicit);
  flag("array", d.isArray);
  flag("withEvents", d.withEvents);
  flag("static", d.isStatic);
  flag("new", d.isNew);
  flag("optional", d.optional);
  flag("byVal", d.byVal);
  flag("paramArray", d.paramArray);
  flag("controlArray", d.controlArray);
  out += "}";
  (void)s;
}

}  // namespace

// The output goes out in this order: projects, components and the projects' own declarations as
// one piece, then the components' declarations, then the references.
void WriteSymbolsJson(const Symbols& s, const std::vector<const host::CodeText*>& texts,
                      const std::function<void(std::string_view)>& write, int threads) {
  const Ids ids(s);
  std::string head = "{\"projects\": [";
  for (size_t pi = 0; pi < s.projects.size(); ++pi) {
    const ProjectSymbols& p = s.projects[pi];
    head += pi > 0 ? ",\n" : "\n";
    head += "{\"id\": ";
    Num(head, static_cast<long long>(pi));
    head += ", \"name\": ";
    Str(head, p.name);
    head += ", \"file\": ";
    Str(head, p.filePath);
    head += ", \"references\": [";
    for (size_t k = 0; k < p.references.size(); ++k) {
      if (k > 0) head += ", ";
      Num(head, p.references[k]);
    }
    head += "]}";
  }
  head += "\n], \"components\": [";
  for (size_t ci = 0; ci < s.components.size(); ++ci) {
    const ComponentSymbols& c = s.components[ci];
    head += ci > 0 ? ",\n" : "\n";
    head += "{\"index\": ";
    Num(head, static_cast<long long>(ci));
    head += ", \"name\": ";
    Str(head, c.name);
    head += ", \"type\": ";
    Str(head, TypeLabel(c.type));
    head += ", \"typeCode\": ";
    Num(head, c.type);
    head += ", \"project\": ";
    Num(head, c.project);
    head += ", \"file\": ";
    Str(head, c.filePath);
    head += ", \"declaration\": ";
    // Entry 0 of a component's list is the component itself.
    Num(head, ids(DeclId{static_cast<std::int32_t>(ci), 0}));
    head += c.predeclared ? ", \"predeclared\": true" : ", \"predeclared\": false";
    head += c.optionExplicit ? ", \"optionExplicit\": true}" : ", \"optionExplicit\": false}";
  }
  head += "\n], \"declarations\": [";
  bool first = true;
  for (size_t pi = 0; pi < s.projects.size(); ++pi) {
    head += first ? "\n" : ",\n";
    first = false;
    Declaration1(head, s, ids, static_cast<long long>(pi), -1, s.projects[pi].declaration);
  }
  write(head);

  // Each component's declarations, then its references, formatted on several threads.
  const size_t n = s.components.size();
  // Formats one component's declarations or references. It reads shared data but appends only to
  // its own string, so several threads can run it at once. On entry, any tells whether the array
  // already holds an element, which decides between a newline and a comma before the first one.
  auto pieces = [&](bool references, size_t ci, bool& any) {
    std::string out;
    const ComponentSymbols& c = s.components[ci];
    const auto comp = static_cast<std::int32_t>(ci);
    if (!references) {
      for (size_t k = 0; k < c.declarations.size(); ++k) {
        out += any ? ",\n" : "\n";
        any = true;
        Declaration1(out, s, ids, ids(DeclId{comp, static_cast<std::int32_t>(k)}), comp, c.declarations[k]);
      }
      return out;
    }
    const host::CodeText* text = ci < texts.size() ? texts[ci] : nullptr;
    std::vector<char32_t> chars;
    std::int32_t charsLine = 0;
    for (const Reference& r : c.references) {
      out += any ? ",\n" : "\n";
      any = true;
      out += "{\"component\": ";
      Num(out, comp);
      PlaceFields(out, r.place, "line", "column", "fileLine");
      out += ", \"length\": ";
      Num(out, r.length);
      if (text != nullptr && r.place.line >= 1 && r.place.line <= text->LineCount()) {
        // References come in code order, so neighbours on one line share a single decoding. The
        // initial 0 matches no code line.
        if (charsLine != r.place.line) {
          chars = host::DecodeAll(text->Line(r.place.line));
          charsLine = r.place.line;
        }
        std::string name;
        // Columns count characters from 1, not bytes, hence the decoded line and the -1. The bound
        // cuts the name at the end of the line.
        for (std::int32_t k = 0; k < r.length && static_cast<size_t>(r.place.column - 1 + k) < chars.size(); ++k) {
          host::AppendUtf8(name, chars[static_cast<size_t>(r.place.column - 1 + k)]);
        }
        out += ", \"name\": ";
        Str(out, name);
      }
      out += ", \"use\": \"";
      out += UseName(r.use);
      out += "\"";
      if (r.declaration.Valid()) {
        out += ", \"declaration\": ";
        Num(out, ids(r.declaration));
      } else {
        out += ", \"unbound\": \"";
        out += UnboundName(r.unbound);
        out += "\"";
      }
      out += "}";
    }
    return out;
  };
  for (const bool references : {false, true}) {
    if (references) write("\n], \"references\": [");
    // Whether anything was written before a component's pieces decides its first separator:
    // known once the components before it are counted.
    std::vector<char> nonEmpty(n);
    for (size_t ci = 0; ci < n; ++ci) {
      nonEmpty[ci] = references ? !s.components[ci].references.empty() : !s.components[ci].declarations.empty();
    }
    // The head has already put the projects into the declarations array, while the references
    // array starts empty.
    bool anyBefore = !references && !s.projects.empty();
    // Batches limit how much formatted text waits in memory: 5 threads give 20 components at a
    // time, and a thread count of 0 or less counts as 1.
    const size_t batch = static_cast<size_t>(std::max(1, threads)) * 4;
    std::vector<std::string> out(std::min(batch, n));
    for (size_t firstComp = 0; firstComp < n; firstComp += batch) {
      const size_t count = std::min(batch, n - firstComp);
      // Separators are settled before the threads start, since no piece can see the ones before
      // it. If the first batch starts an empty array and its components are empty, filled, empty,
      // filled, the values are 0, 0, 1, 1: the second opens with a newline, the fourth with a
      // comma.
      std::vector<char> anyAt(count);
      for (size_t k = 0; k < count; ++k) {
        anyAt[k] = anyBefore;
        anyBefore = anyBefore || nonEmpty[firstComp + k];
      }
      std::atomic<size_t> next{0};
      auto run = [&] {
        // The atomic increment hands each index to exactly one thread, so no two write the same
        // slot of out.
        for (size_t k = next++; k < count; k = next++) {
          bool any = anyAt[k] != 0;
          out[k] = pieces(references, firstComp + k, any);
        }
      };
      std::vector<std::thread> helpers;
      // Counts from 1 because the calling thread works too; more threads than components in the
      // batch would find nothing to do.
      for (int t = 1; t < threads && static_cast<size_t>(t) < count; ++t) {
        // If the system refuses another thread, those already running and the caller share the
        // work, with the same output.
        try {
          helpers.emplace_back(run);
        } catch (const std::system_error&) {
          break;
        }
      }
      run();
      // All slots must be complete before they are written, and the helpers use locals of this
      // loop by reference.
      for (std::thread& h : helpers) h.join();
      // Only the calling thread calls write, in component order, so the callback needs no lock.
      for (size_t k = 0; k < count; ++k) write(out[k]);
    }
  }
  write("\n]}\n");
}

bool PrintSymbols(const host::ReadResult& read, int threads, std::FILE* out) {
  std::vector<ProjectInput> inputs = InputsFromRead(read);
  std::vector<const host::CodeText*> texts;
  // Collected before the inputs are moved into the binder. The writer pairs texts with components
  // by index, so this order must match that of the result's components.
  for (const ProjectInput& p : inputs) {
    for (const ComponentInput& c : p.components) texts.push_back(c.code);
  }
  const Binder binder(std::move(inputs), threads);
  WriteSymbolsJson(binder.Result(), texts, [&](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), out);
  }, threads);
  // Results of fwrite are not looked at; the stream's error flag remembers a failed one, and the
  // flush brings out errors of data still in the buffer.
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace binder
