/*
 * Checks the stripping of zeros in positions and the listing text built from a reference tree. The
 * stripping is held to a table of cases and then, on generated texts, to a slow version that
 * replaces pass by pass. The listing is compared with literal texts for small trees and for a
 * project read from disk and analysed, and with a node-by-node walk for a large generated tree.
 * The literal texts end in a shared closing constant. Generated input comes from fixed seeds, so a
 * failure repeats.
 */
#include "listing/listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "shared/mplixo.h"
#include "platform/portable_test_util.h"

namespace plixo {
namespace {

TEST(CompactPositionTest, StripsLeadingZerosOfLineAndColumn) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Only zeros directly after "(L" or " C" go, so L0100 becomes L100 and keeps its inner zeros.
  // The "C" of "Calc" opening a text has no blank before it and is no column mark.
  const Case cases[] = {
      {"Form1.cmdOK_Click (L0012 C0005)", "Form1.cmdOK_Click (L12 C5)"},
      {"Calc (L0100 C0010)", "Calc (L100 C10)"},
      {"Calc (L12345 C0001)", "Calc (L12345 C1)"},
      {"cmdOK_Click (Private)", "cmdOK_Click (Private)"},
      {"(L0003 C0012)", "(L3 C12)"},
      {"mMain (L1000 C1000)", "mMain (L1000 C1000)"},
      {"(l0012 c0005)", "(l0012 c0005)"},      // case-sensitive
      {"(L0000 C0000)", "(L0 C0)"},            // three passes take three zeros
      {"A (L0001 C0001) B (L0002 C0002)", "A (L1 C1) B (L2 C2)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CompactPosition(c.text), c.expected) << c.text;
}

/// The rule as written: three passes of each replacement over the whole text.
std::string CompactByPasses(std::string text) {
  // One pass, left to right. The search goes on in the source text and not in the output, so a
  // replacement is not matched again in the same pass: "(L000" gives "(L00", and each further zero
  // needs another pass. `from` must not be empty, or `done` would stop advancing.
  auto replaceAll = [](std::string& t, const std::string& from, const std::string& to) {
    std::string out;
    size_t done = 0;
    for (size_t at = t.find(from); at != std::string::npos; at = t.find(from, done)) {
      out.append(t, done, at - done);
      out += to;
      done = at + from.size();
    }
    // The rest after the last match; without a match `done` is still 0 and the whole text is
    // copied.
    out.append(t, done, std::string::npos);
    t = out;
  };
  for (int pass = 0; pass < 3; ++pass) replaceAll(text, "(L0", "(L");
  for (int pass = 0; pass < 3; ++pass) replaceAll(text, " C0", " C");
  return text;
}

TEST(CompactPositionTest, OneScanEqualsThePasses) {
  // Texts up to 40 bytes, so that the eight-byte steps of the scan meet every piece at
  // every position, bytes beyond ASCII among them.
  const char pieces[] = {'(', 'L', ' ', 'C', '0', '0', '1', ')', 'x', '\xA8', '\xE0'};
  std::uint32_t seed = 7;
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    seed = seed * 1103515245u + 12345u;
    // Lengths run from 0 to 40. The upper bits are used because the low bits of such a generator
    // repeat after few steps.
    const int length = static_cast<int>((seed >> 16) % 41);
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // '0' stands twice among the eleven pieces to make runs of zeros likelier. 0xA8 is '(' with
      // the top bit set, which the eight-byte test must not take for '('. A ')' right after '('
      // can be flagged by the borrow, which is harmless because the lowest flag is the one used.
      text += pieces[(seed >> 16) % sizeof pieces];
    }
    ASSERT_EQ(CompactPosition(text), CompactByPasses(text)) << text;
  }
}

const std::string kClosing = std::string("'Created by Zarno's Cross Reference Version 1.1.6\r\n'") +
                             kVersion.legalCopyright;

TEST(ListingTextTest, AProjectWithoutComponents) {
  ReferenceTree tree;
  // Parent key, own key and text; the root has an empty parent key. The closing line keeps the
  // root text up to its first space, hence "Empty " with a blank before the line break.
  tree.Add("", "X0Root", "Empty (Project)");
  EXPECT_EQ(ListingText(tree), "'Cross Reference Listing for Empty (Project)\r\n'\r\n"
                               "'End of Cross Reference Listing for Empty \r\n" + kClosing);
}

TEST(ListingTextTest, ComponentsWithoutMembersAndDeepPositions) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "P (Project)");
  // Nodes are numbered from 1 in the order they are added. Children of a sorted node are listed by
  // text, so Alpha precedes Zeta and "(L0007" precedes "Run", although both were added later.
  tree.Mutable(1).sorted = true;
  tree.Add("X0Root", "X1.000001", "Zeta (Module)");
  tree.Add("X0Root", "X1.000002", "Alpha (Class)");
  tree.Mutable(3).sorted = true;
  tree.Add("X1.000002", "X2.000001", "Run (Public)");
  tree.Add("X2.000001", "X3.000001", "Zeta.Main (L12345 C0001)");
  tree.Add("X1.000002", "X2.000002", "(L0007 C0020)");  // a component reference
  // Node 2 has no children. Alpha is not marked expanded here, yet its branch is expected in the
  // listing.
  tree.Mutable(2).expanded = true;
  const std::string expected =
      "'Cross Reference Listing for P (Project)\r\n'"
      "\r\n'\tAlpha (Class)\r\n'\t\t(L7 C20)\r\n'\t\tRun (Public)\r\n'\t\t\tZeta.Main (L12345 C1)\r\n'"
      "\r\n'\tZeta (Module)\r\n'"
      "\r\n'End of Cross Reference Listing for P \r\n" + kClosing;
  EXPECT_EQ(ListingText(tree), expected);
  // The first call has already settled the tree, so this one starts from a different state.
  EXPECT_EQ(ListingText(tree), expected);  // a second run gives the same text
  // Nothing after the copyright text.
  EXPECT_EQ(expected.substr(expected.size() - std::strlen(kVersion.legalCopyright)),
            kVersion.legalCopyright);
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps each CR LF as written; text mode on Windows would add a second CR. The
  // stream closes on return, before the project is read.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(ListingTextTest, TheWorkedExampleFromAProjectOnDisk) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("plixo-listing-" + std::to_string(platform::portable::ProcessId()));
  std::filesystem::create_directories(dir);
  WriteFile(dir / "Project1.vbp",
            "Type=Exe\r\nForm=Form1.frm\r\nModule=Module1; Module1.bas\r\nName=\"Project1\"\r\n");
  WriteFile(dir / "Form1.frm",
            "VERSION 5.00\r\n"
            "Begin VB.Form Form1 \r\n"
            "   Caption         =   \"Main\"\r\n"
            "   Begin VB.CommandButton cmdOK \r\n"
            "      Caption         =   \"OK\"\r\n"
            "   End\r\n"
            "End\r\n"
            "Attribute VB_Name = \"Form1\"\r\n"
            "Attribute VB_GlobalNameSpace = False\r\n"
            "Attribute VB_Creatable = False\r\n"
            "Attribute VB_PredeclaredId = True\r\n"
            "Attribute VB_Exposed = False\r\n"
            "Option Explicit\r\n"           // 1
            "\r\n"                          // 2
            "' The one button.\r\n"         // 3
            "\r\n\r\n\r\n\r\n\r\n\r\n"      // 4 to 9
            "Private Sub cmdOK_Click()\r\n" // 10
            "    ' Compute.\r\n"            // 11
            "    Calc\r\n"                  // 12
            "End Sub\r\n");                 // 13
  WriteFile(dir / "Module1.bas",
            "Attribute VB_Name = \"Module1\"\r\n"
            "Option Explicit\r\n"           // 1
            "\r\n"                          // 2
            "Public Function Calc()\r\n"    // 3
            "End Function\r\n");            // 4

  const host::ReadResult read = host::ReadProjectFile((dir / "Project1.vbp").string());
  // Removed before the first ASSERT, which would leave the test on failure and the directory
  // behind. From here on only `read` is used.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_TRUE(read.warnings.empty());

  mPlixo::ResetAll();
  ProjectAnalysis analysis;
  HeadlessView view;
  HeadlessVBE vbe(read.ActiveProject());
  analysis.AnalyseProject(vbe, view);

  // Line numbers count from the line after the Attribute lines. "Private Sub " has 12 characters,
  // so the name starts in column 13; "Public Function " has 16, giving C17. Each member lists its
  // own declaration first, and a reference from another module carries that module's name.
  EXPECT_EQ(ListingText(view.Tree()),
            "'Cross Reference Listing for Project1 (Project)\r\n"
            "'\r\n"
            "'\tForm1 (Form)\r\n"
            "'\t\tcmdOK_Click (Private)\r\n"
            "'\t\t\tcmdOK_Click (L10 C13)\r\n"
            "'\r\n"
            "'\tModule1 (Module)\r\n"
            "'\t\tCalc (Public)\r\n"
            "'\t\t\tCalc (L3 C17)\r\n"
            "'\t\t\tForm1.cmdOK_Click (L12 C5)\r\n"
            "'\r\n"
            "'End of Cross Reference Listing for Project1 \r\n" +
                kClosing);
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// A tree of many components (several batches of them) lists the same on one thread and
/// on many, whole or in pieces; collapsed branches and empty components included.
TEST(ListingTextTest, TheSameTextOnAnyNumberOfThreadsWholeOrInPieces) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "Big (Project)");
  tree.Mutable(1).sorted = true;
  std::uint32_t seed = 3;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // One counter serves all levels, so no key occurs twice.
  int key = 0;
  // Batches hold 64 components for one or two threads, 80 for five and 256 for sixteen. That makes
  // 11, 9 and 3 batches, each time with a partly filled last one.
  for (int c = 0; c < 700; ++c) {
    const std::string component = "C" + std::to_string(key++);
    tree.Add("X0Root", component, "mPart" + std::to_string(next(1000)) + " (Module)");
    // Count() is the index of the node just added.
    tree.Mutable(tree.Count()).sorted = true;
    const int members = static_cast<int>(next(5));
    for (int m = 0; m < members; ++m) {
      const std::string member = "M" + std::to_string(key++);
      tree.Add(component, member, "Do" + std::to_string(next(50)) + " (Public)");
      tree.Mutable(tree.Count()).sorted = next(2) == 0;
      const int references = static_cast<int>(next(4));
      for (int r = 0; r < references; ++r) {
        // Four-digit positions with two zeros before the line and three before the column, so that
        // every reference line is changed by the compaction.
        tree.Add(member, "R" + std::to_string(key++),
                 "P (L00" + std::to_string(10 + next(89)) + " C000" + std::to_string(1 + next(9)) + ")");
      }
    }
  }
  const std::string one = ListingText(tree, kVersion, 1);
  // The walk over the whole tree, node by node, as the lines are defined.
  std::string walked = "'Cross Reference Listing for Big (Project)\r\n'";
  // Must follow the ListingText call above, which settles the tree; this walk does not do so
  // itself.
  for (NodeIndex node = tree.Child(1); node != 0;) {
    const Node& n = tree[node];
    if (n.level == 1) walked += "\r\n'";
    walked += std::string(static_cast<size_t>(n.level), '\t') + (n.level >= 2 ? CompactPosition(n.text) : std::string(n.text)) + "\r\n'";
    NodeIndex after = tree.Child(node);
    // Without a child, climbs until some ancestor has a next sibling. Reaching the root leaves
    // `after` at 0, which ends the walk.
    for (NodeIndex up = node; after == 0 && up != 1; up = tree[up].parent) after = tree.Next(up);
    node = after;
  }
  // An ASSERT, because substr below throws when the listing is shorter than the walked text.
  ASSERT_TRUE(one.starts_with(walked));
  EXPECT_TRUE(one.substr(walked.size()).starts_with("\r\n'End of Cross Reference Listing for Big "));
  // Makes sure the generator produced members, so that more than component lines was compared.
  EXPECT_NE(one.find("\r\n'\t\tDo"), std::string::npos);
  EXPECT_NE(one.find(" C"), std::string::npos);
  for (int threads : {2, 5, 16}) {
    EXPECT_EQ(ListingText(tree, kVersion, threads), one) << threads;
    std::string pieces;
    int calls = 0;
    WriteListing(tree, [&](std::string_view piece) {
      // The piece must be copied at once: its buffer is cleared and refilled for the next batch.
      // The sink runs on the calling thread, so neither variable needs a lock.
      pieces += piece;
      ++calls;
    }, threads);
    EXPECT_EQ(pieces, one) << threads;
    // One call for the opening, one per component and one for the closing make 702.
    EXPECT_GT(calls, 700);
  }
}

}  // namespace
}  // namespace plixo
