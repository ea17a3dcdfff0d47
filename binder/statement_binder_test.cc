// Statement binding rules beyond the binder's own table: the first argument of a call
// statement after a blank (a With block's member), Form!Control, a one-letter type name,
// and a class's header block.

#include <gtest/gtest.h>

#include "binder/binder.h"
#include "binder/binder_test_util.h"

namespace binder {
namespace {

using testing::Bound;
using testing::Module;
using testing::Project;

// Header text, handed to a module apart from its code. txtName is declared only here, so the
// Form!Control rules can succeed only if the binder reads controls from the header.
const char kForm[] =
    "VERSION 5.00\n"
    "Begin VB.Form frmMain \n"
    "   Begin VB.TextBox txtName \n"
    "   End\n"
    "End\n";

// The two types share no field name, so a result of X or Y also shows which type the binder went
// through. Both are Public because the uses sit in another module, mUse.
const Module kPoint{"mT", vbide::kStdModule, "Public Type tPoint\n  X As Long\nEnd Type\nPublic Type T\n  Y As Long\nEnd Type"};

struct Rule {
  const char* rule;
  std::vector<Module> modules;
  const char* module;  // where the use is
  int line;
  const char* word;
  // 0 in every rule here, as each word occurs just once on its line.
  int nth;
  const char* expected;  // Bound::Describe
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Rule's namespace; without
// it a failure would dump the struct's raw bytes.
void PrintTo(const Rule& r, std::ostream* os) { *os << r.rule; }

class StatementBindingTest : public ::testing::TestWithParam<Rule> {};

TEST_P(StatementBindingTest, BindsAsTheLanguageDoes) {
  const Rule& r = GetParam();
  Project p;
  p.modules = r.modules;
  Bound b({p});
  EXPECT_EQ(b.What(r.module, r.line, r.word, r.nth), r.expected) << r.rule;
}

// Several rules differ only in the blank before the dot or in the word asked about. In "c.Add .X"
// the blank makes X the With block's tPoint field, while Add stays with c and is unbound because
// no module of the project declares Collection. "i.Go" and "i _" followed by ".Go" must both reach
// cItem.Go, so a line continuation doesn't count as that blank.
INSTANTIATE_TEST_SUITE_P(
    Rules, StatementBindingTest,
    ::testing::Values(
        Rule{"Debug.Print .Member in a With block",
             {kPoint, {"mUse", vbide::kStdModule, "Sub S()\n  Dim p As tPoint\n  With p\n    Debug.Print .X\n  End With\nEnd Sub"}},
             "mUse", 4, "X", 0, "typeField mT.tPoint.X"},
        Rule{"obj.Method .Member: the member is the first argument",
             {kPoint, {"mUse", vbide::kStdModule, "Sub S()\n  Dim p As tPoint, c As New Collection\n  With p\n    c.Add .X\n  End With\nEnd Sub"}},
             "mUse", 4, "X", 0, "typeField mT.tPoint.X"},
        Rule{"the method before it stays the object's",
             {kPoint, {"mUse", vbide::kStdModule, "Sub S()\n  Dim p As tPoint, c As New Collection\n  With p\n    c.Add .X\n  End With\nEnd Sub"}},
             "mUse", 4, "Add", 0, "unbound outsideLibrary"},
        Rule{"a dot on a continued line still continues the chain",
             {{"cItem", vbide::kClassModule, "Public Sub Go()\nEnd Sub"},
              {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As New cItem\n  i _\n    .Go\nEnd Sub"}},
             "mUse", 4, "Go", 0, "sub cItem.Go"},
        Rule{"a.b without a blank is a member in a call statement too",
             {{"cItem", vbide::kClassModule, "Public Sub Go()\nEnd Sub"},
              {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As New cItem\n  i.Go\nEnd Sub"}},
             "mUse", 3, "Go", 0, "sub cItem.Go"},
        Rule{"a one-letter Type name is the Type",
             {kPoint, {"mUse", vbide::kStdModule, "Sub S()\n  Dim v As T\n  v.Y = 1\nEnd Sub"}}, "mUse", 3, "Y", 0,
             "typeField mT.T.Y"},
        Rule{"Form!Control is the control",
             {{"frmMain", vbide::kVBForm, "Sub S()\n  Me!txtName.Text = \"\"\nEnd Sub", kForm}}, "frmMain", 2, "txtName", 0,
             "control frmMain.txtName"},
        Rule{"Form!Control from a module",
             {{"frmMain", vbide::kVBForm, "", kForm}, {"mUse", vbide::kStdModule, "Sub S()\n  frmMain!txtName.Text = \"\"\nEnd Sub"}},
             "mUse", 2, "txtName", 0, "control frmMain.txtName"},
        Rule{"!Control in a With block of the form",
             {{"frmMain", vbide::kVBForm, "Sub S()\n  With Me\n    !txtName.Text = \"\"\n  End With\nEnd Sub", kForm}},
             "frmMain", 3, "txtName", 0, "control frmMain.txtName"},
        Rule{"rs!Field of anything else is no name of the project",
             {{"mUse", vbide::kStdModule, "Sub S(rs As Object)\n  Debug.Print rs!txtName\nEnd Sub"}}, "mUse", 2, "txtName", 0,
             "no reference"}),
    [](const ::testing::TestParamInfo<Rule>& r) {
      // Test names allow only letters, digits and underscores, so "Form!Control from a module"
      // becomes Form_Control_from_a_module. Names must be unique within the suite, so two rules
      // may not differ in punctuation alone. The cast matters because isalnum is undefined for
      // negative char values.
      std::string name;
      for (const char ch : std::string(r.param.rule)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(StatementBinderTest, AClassHeadersBlockDoesNotPlaceTheClass) {
  Project p;
  p.modules = {Module{"cItem", vbide::kClassModule, "Option Explicit", "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\n",
                      {"Attribute VB_Name = \"cItem\""}}};
  Bound b({p});
  const Declaration* self = b.DeclNamed("cItem", "cItem");
  // Stops the test here, since the checks below dereference self.
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->place.fileLine, 5);  // its VB_Name line
  // Counted from 1: the opening quote is column 21, so the name itself starts at 22.
  EXPECT_EQ(self->place.column, 22);
  // Unlike a form's Begin line, a class's BEGIN names no type, so none may be recorded.
  EXPECT_EQ(self->type, "");
}

}  // namespace
}  // namespace binder
