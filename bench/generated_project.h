/*
 * Plans every component of a synthetic Visual Basic project before generating any text, so that
 * one component can use names from another written later. The ProjectWriter constructor fills the
 * plans without drawing random numbers. Write then walks them in order, and all bodies draw from
 * one shared generator, so the text depends on both the seed and that order. ProjectFile is the
 * entry point: it generates a project on the first call for a size and afterwards returns the
 * remembered path. A global object removes this process's temporary projects during static
 * destruction.
 */
#pragma once
// Generated projects that look like real ones, for the benchmarks: modules, classes and
// forms of about 400 lines with 20 members each, procedures with locals, comments and
// strings, calls within the component and across components. Written once per process
// into the temporary folder and removed at its end.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// The index expressions below use the literal sizes 16 and 14, so a change in the length of either
// table must be made there too. The repeated Record causes no clash, because component names end
// in their number.
inline const char* const kNouns[] = {"Order", "Customer", "Invoice", "Price", "Total", "Account", "Item",
                              "Stock", "Report", "Record", "Field", "Buffer", "Record", "Tax",
                              "Address", "Payment"};
inline const char* const kVerbs[] = {"Get", "Set", "Load", "Save", "Calc", "Find", "Update", "Check",
                              "Format", "Parse", "Show", "Clear", "Post", "Print"};

inline constexpr int kMembersPerComponent = 20;
inline constexpr int kLinesPerComponent = 400;

struct ComponentPlan {
  std::string name;
  std::string file;
  int kind;  // 0 module, 1 class, 2 form
  // Eight names; those at even positions become functions, those at odd positions subs.
  std::vector<std::string> publicProcedures;
  std::string publicVariable;
  std::string publicConstant;
};

class ProjectWriter {
 public:
  // The seed depends on the size alone, so repeated runs of the same build measure identical text.
  explicit ProjectWriter(int lines) : rng_(4711u + static_cast<unsigned>(lines)) {
    // The division rounds down: 2,000 lines give 5 components and 999 give 2. Below 400 the result
    // is still 1, so plans_ is not empty.
    const int count = std::max(1, lines / kLinesPerComponent);
    for (int k = 0; k < count; ++k) {
      ComponentPlan plan;
      // Of ten consecutive components six are modules, three classes and one a form. Component 0
      // is therefore a module, named mOrder0.
      plan.kind = k % 10 < 6 ? 0 : k % 10 < 9 ? 1 : 2;
      const std::string noun = kNouns[k % 16];
      plan.name = (plan.kind == 0 ? "m" : plan.kind == 1 ? "c" : "frm") + noun + std::to_string(k);
      plan.file = plan.name + (plan.kind == 0 ? ".bas" : plan.kind == 1 ? ".cls" : ".frm");
      for (int p = 0; p < 8; ++p) {
        // Eight neighbouring verbs out of 14 all differ, so names cannot clash within a component,
        // and the number at the end separates components. Component 0 starts with GetOrder0 and
        // SetCustomer0, component 1 with SetStock1.
        plan.publicProcedures.push_back(std::string(kVerbs[(k + p) % 14]) + kNouns[(k * 7 + p) % 16] +
                                        std::to_string(k));
      }
      plan.publicVariable = "g" + noun + "Count" + std::to_string(k);
      plan.publicConstant = "MAX_" + std::string(kNouns[(k + 3) % 16]) + "_" + std::to_string(k);
      // The cast matters because toupper is undefined for negative char values. For component 0,
      // MAX_Price_0 becomes MAX_PRICE_0.
      for (char& c : plan.publicConstant) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      plans_.push_back(std::move(plan));
    }
  }

  /// Writes P.vbp and the component files into `dir`; returns the number of code lines.
  long Write(const fs::path& dir) {
    fs::create_directories(dir);
    // Binary mode keeps each \r\n as written; a text stream on some platforms would expand the \n
    // again.
    std::ofstream vbp(dir / "P.vbp", std::ios::binary);
    vbp << "Type=Exe\r\n";
    long lines = 0;
    for (size_t k = 0; k < plans_.size(); ++k) {
      const ComponentPlan& plan = plans_[k];
      if (plan.kind == 0) vbp << "Module=" << plan.name << "; " << plan.file << "\r\n";
      if (plan.kind == 1) vbp << "Class=" << plan.name << "; " << plan.file << "\r\n";
      if (plan.kind == 2) vbp << "Form=" << plan.file << "\r\n";
      std::ofstream out(dir / plan.file, std::ios::binary);
      out << Component(k, lines);
    }
    vbp << "Name=\"Generated\"\r\n";
    return lines;
  }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  const ComponentPlan& Other(size_t self) {
    // A lone component has to refer to itself; without this exit the loop below would never end.
    if (plans_.size() == 1) return plans_[0];
    size_t k;
    // Draws again until the index differs from self. The number of draws varies, which shifts all
    // later random choices.
    do k = static_cast<size_t>(Int(0, static_cast<int>(plans_.size()) - 1)); while (k == self);
    return plans_[k];
  }

  // Advances the shared generator, so a second call for the same k would give a different body.
  std::string Component(size_t k, long& lineCount) {
    const ComponentPlan& plan = plans_[k];
    std::string header;
    if (plan.kind == 2) {
      header = "VERSION 5.00\r\nBegin VB.Form " + plan.name +
               " \r\n   Caption         =   \"" + plan.name +
               "\"\r\n   Begin VB.CommandButton cmdOK \r\n      Caption         =   \"OK\"\r\n"
               "   End\r\nEnd\r\n";
    } else if (plan.kind == 1) {
      header = "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n";
    }
    header += "Attribute VB_Name = \"" + plan.name + "\"\r\n";
    if (plan.kind != 0) header += "Attribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = True\r\n";

    std::vector<std::string> code;
    // Declarations: 3 private variables, 1 public variable, 2 constants (6 members).
    code.push_back("Option Explicit");
    code.push_back("' " + plan.name + ": keeps the " + kNouns[k % 16] + " records of the ledger.");
    code.push_back("Private m_lngCount As Long");
    code.push_back("Private m_strName As String, m_dblRate As Double");
    code.push_back("Public " + plan.publicVariable + " As Long");
    code.push_back("Private Const MAX_ITEMS As Long = 100");
    code.push_back("Public Const " + plan.publicConstant + " As Long = " + std::to_string(Int(1, 999)));
    code.push_back("");

    // 14 procedures: the 8 public ones and 6 private helpers.
    std::vector<std::string> privates;
    // Steps of 5 modulo 14 pick different verbs, from SetHelper0 to PostHelper5. The names repeat
    // in every component, which works because the helpers are private.
    for (int p = 0; p < 6; ++p) privates.push_back(std::string(kVerbs[(p * 5 + 1) % 14]) + "Helper" + std::to_string(p));
    // (400 - 8) / 14 - 5 = 23. The 8 are the lines pushed above; the 5 are signature, Dim,
    // comment, End and blank line. Functions have one line more for their result, so a component
    // has 8 + 7 * 29 + 7 * 28 = 407 lines.
    const int bodyLines = (kLinesPerComponent - 8) / 14 - 5;
    for (int p = 0; p < 14; ++p) {
      const bool isPublic = p < 8;
      const std::string& name = isPublic ? plan.publicProcedures[static_cast<size_t>(p)] : privates[static_cast<size_t>(p - 8)];
      const bool isFunction = p % 2 == 0;
      const std::string kw = isFunction ? "Function" : "Sub";
      code.push_back(std::string(isPublic ? "Public " : "Private ") + kw + " " + name +
                     "(ByVal lngIndex As Long)" + (isFunction ? " As Long" : ""));
      code.push_back("    Dim lngValue As Long, strText As String");
      code.push_back("    ' " + std::string(kVerbs[Int(0, 13)]) + " the " + kNouns[Int(0, 15)] + " of the current record.");
      for (int b = 0; b < bodyLines; ++b) {
        switch (Int(0, 9)) {
          case 0:
            code.push_back("    m_lngCount = m_lngCount + lngIndex");
            break;
          case 1:
            code.push_back("    lngValue = " + privates[static_cast<size_t>(Int(0, 5))] + "(lngIndex) + MAX_ITEMS");
            break;
          case 2: {
            const ComponentPlan& other = Other(k);
            // A module's procedure can be called through the module's name, while a class would
            // need an object, so for other kinds the constant is read instead.
            if (other.kind == 0) {
              code.push_back("    lngValue = " + other.name + "." +
                             other.publicProcedures[static_cast<size_t>(Int(0, 7))] + "(lngValue)");
            } else {
              code.push_back("    lngValue = lngValue + " + other.publicConstant);
            }
            break;
          }
          case 3:
            code.push_back("    strText = \"Total of \" & m_strName & \": \" & CStr(lngValue)  ' for the log");
            break;
          case 4:
            code.push_back("    If lngValue > MAX_ITEMS Then m_dblRate = m_dblRate * 1.5");
            break;
          case 5: {
            const ComponentPlan& other = Other(k);
            code.push_back("    " + other.publicVariable + " = " + other.publicVariable + " + 1");
            break;
          }
          case 6:
            code.push_back("    Call " + plan.publicProcedures[static_cast<size_t>(Int(0, 7))] + "(lngIndex - 1)");
            break;
          case 7:
            code.push_back("    For lngValue = 1 To lngIndex: strText = strText & \",\": Next");
            break;
          case 8:
            code.push_back("    ' The " + std::string(kNouns[Int(0, 15)]) + " stays as it is.");
            break;
          default:
            code.push_back("    lngValue = lngValue * " + std::to_string(Int(2, 99)) + " + m_lngCount");
            break;
        }
      }
      // Visual Basic returns a function's value by assignment to its own name.
      if (isFunction) code.push_back("    " + name + " = lngValue");
      code.push_back("End " + kw);
      code.push_back("");
    }
    // Counts the code only; the header with its Attribute lines is left out.
    lineCount += static_cast<long>(code.size());
    std::string text = header;
    for (const std::string& line : code) {
      text += line;
      text += "\r\n";
    }
    return text;
  }

  std::mt19937 rng_;
  std::vector<ComponentPlan> plans_;
};

/// The generated project of about `lines` code lines, written once per process (into
/// $PLIXO_BENCH_PROJECTS/<lines>, kept, when that is set: for timing plixo-xref on it).
inline const fs::path& ProjectFile(int lines) {
  // Map nodes stay in place on insertion, so returned references remain valid when other sizes are
  // added. There is no lock, so calls must not overlap.
  static std::map<int, fs::path> files;
  auto it = files.find(lines);
  if (it != files.end()) return it->second;
  const char* keep = std::getenv("PLIXO_BENCH_PROJECTS");
  // An empty variable counts as unset. A kept folder is named by its number alone, so Cleanup does
  // not match it.
  const fs::path dir = keep != nullptr && *keep != '\0'
                           ? fs::path(keep) / std::to_string(lines)
                           : fs::temp_directory_path() /
                                 ("plixo-bench-" + std::to_string(::getpid()) + "-" + std::to_string(lines));
  ProjectWriter(lines).Write(dir);
  return files.emplace(lines, dir / "P.vbp").first->second;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
      // A search limited to position 0 is a prefix test. The final hyphen keeps process 12 from
      // matching the folders of process 123.
      if (entry.path().filename().string().rfind("plixo-bench-" + std::to_string(::getpid()) + "-", 0) == 0) {
        fs::remove_all(entry.path(), ec);
      }
    }
  }
};
// Being inline, it is one object however many sources include the header.
inline Cleanup cleanup;

}  // namespace bench
