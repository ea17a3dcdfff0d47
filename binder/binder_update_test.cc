// Binding anew after a change (Update, on a Fork) gives the same symbols as binding the
// changed projects whole, and leaves the Binder it was forked from as it was.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binder/binder.h"
#include "binder/binder_test_util.h"
#include "binder/symbols_json.h"

namespace binder {
namespace {

using testing::Bound;
using testing::Module;
using testing::Project;

// Checks incremental binding by rendering whole results as JSON and comparing the texts. The tests
// bind kModules whole, fork that Binder, hand the fork a list of ComponentChange through Update
// and compare its JSON with that of a Binder which bound the edited project from scratch, or with
// the original where nothing should change. A change carries a bare pointer to its code, and Json
// reads the code back through Input, so the texts a test makes must live until its last Json call
// on the fork.
std::string Json(const Binder& b) {
  std::vector<const host::CodeText*> texts;
  for (size_t c = 0; c < b.Result().components.size(); ++c) texts.push_back(b.Input(static_cast<int>(c)).code);
  std::string out;
  WriteSymbolsJson(b.Result(), texts, [&](std::string_view piece) { out += piece; }, 1);
  return out;
}

// Splits on '\n' only. The loop runs while pos <= size, so a text ending in a newline gets a last
// empty line and an empty string gives one empty line: "a\n" becomes "a" and "".
std::unique_ptr<host::CodeText> TextOf(const std::string& code) {
  auto text = std::make_unique<host::CodeText>();
  size_t pos = 0;
  while (pos <= code.size()) {
    size_t eol = code.find('\n', pos);
    if (eol == std::string::npos) eol = code.size();
    text->AddLine(std::string_view(code).substr(pos, eol - pos));
    pos = eol + 1;
  }
  return text;
}

// The modules lean on each other so that a change in one can alter the symbols of another: mUse
// calls Twice and Scale, mOwner handles the event of cItem and uses X. In mUse, Y has no
// declaration, and mOther uses nothing of the others. The tests pick modules by position, so new
// ones belong at the end.
const std::vector<Module> kModules = {
    {"mGlobals", vbide::kStdModule,
     "Option Explicit\nPublic X As Long\nPublic Function Twice(ByVal n As Long) As Long\n  Twice = n * 2\nEnd Function\n"
     "Public Sub Scale(ByVal factor As Long, Optional ByVal offset As Long = 0)\n  X = X * factor + offset\nEnd Sub"},
    {"mUse", vbide::kStdModule,
     "Option Explicit\nSub T()\n  X = Twice(2)\n  Scale offset:=1, factor:=3\n  Y = 1\nEnd Sub"},
    {"cItem", vbide::kClassModule,
     "Option Explicit\nPublic Event Changed(ByVal v As Long)\nPrivate m As Long\nPublic Property Get Value() As Long\n  Value = m\n"
     "End Property\nPublic Property Let Value(ByVal v As Long)\n  m = v\n  RaiseEvent Changed(v)\nEnd Property"},
    {"mOwner", vbide::kStdModule,
     "Option Explicit\nPrivate WithEvents it As cItem\nPrivate Sub it_Changed(ByVal v As Long)\n  Debug.Print v + X\nEnd Sub\n"
     "Sub Make()\n  Set it = New cItem\n  it.Value = Twice(X)\n  mGlobals.X = 0\nEnd Sub"},
    {"mOther", vbide::kStdModule, "Sub U()\n  Debug.Print 1\nEnd Sub"},
};

struct UpdateCase {
  // Doubles as the test's name in the suite, so it must be unique and made of letters, digits and
  // underscores.
  const char* what;
  std::string component;
  std::string code;         ///< the component's new code
  std::string newName;      ///< "" keeps its name
};

class BinderUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(BinderUpdateTest, AForkUpdatedBindsAsTheChangedProjectBoundWhole) {
  const UpdateCase& c = GetParam();
  Project before;
  before.modules = kModules;
  Bound original({before});
  const std::string originalJson = Json(original.B());
  Project after = before;
  // Stays -1 when no module has the case's name, and the ASSERT_GE below then ends the test before
  // the number is used as an index.
  int component = -1;
  for (size_t m = 0; m < after.modules.size(); ++m) {
    if (after.modules[m].name != c.component) continue;
    component = static_cast<int>(m);
    after.modules[m].code = c.code;
    if (!c.newName.empty()) after.modules[m].name = c.newName;
  }
  ASSERT_GE(component, 0);
  Bound whole({after});

  const std::unique_ptr<Binder> fork = original.B().Fork();
  const auto text = TextOf(c.code);
  // Starts from the fork's present input, so that header, attributes and whatever else the case
  // leaves alone reach Update as they were.
  Binder::ComponentChange change{component, fork->Input(component)};
  change.input.code = text.get();
  change.input.name = c.newName;
  if (!c.newName.empty()) change.input.filePath = "/virtual/" + c.newName;  // as the test projects name their files
  std::vector<Binder::ComponentChange> changes;
  changes.push_back(std::move(change));
  const std::vector<int> rebound = fork->Update(std::move(changes));
  // Every case alters a component's code or its name, so an empty list would mean that Update took
  // the change for none.
  EXPECT_FALSE(rebound.empty());
  EXPECT_EQ(Json(*fork), Json(whole.B())) << c.what;
  EXPECT_EQ(Json(original.B()), originalJson) << "the Binder forked from is unchanged";
}

// The cases differ in what reaches other modules. A new public Y gives the Y = 1 in mUse something
// to bind to, and removing X takes a name from mOwner. The added Dim k stands before Scale's
// parameters in the numbering of locals, so factor moves from local 1 to local 2 although no
// signature as written has changed.
INSTANTIATE_TEST_SUITE_P(
    Changes, BinderUpdateTest,
    ::testing::Values(
        UpdateCase{"InsideAProcedure", "mUse",
                   "Option Explicit\nSub T()\n  X = Twice(3) + Twice(4)\n  Scale offset:=1, factor:=3\n  Y = 1\nEnd Sub", ""},
        UpdateCase{"ANewPublicDeclaration", "mGlobals",
                   "Option Explicit\nPublic X As Long\nPublic Y As Long\nPublic Function Twice(ByVal n As Long) As Long\n"
                   "  Twice = n * 2\nEnd Function\nPublic Sub Scale(ByVal factor As Long, Optional ByVal offset As Long = 0)\n"
                   "  X = X * factor + offset\nEnd Sub",
                   ""},
        UpdateCase{"ARemovedDeclaration", "mGlobals",
                   "Option Explicit\nPublic Function Twice(ByVal n As Long) As Long\n  Twice = n * 2\nEnd Function\n"
                   "Public Sub Scale(ByVal factor As Long, Optional ByVal offset As Long = 0)\nEnd Sub",
                   ""},
        UpdateCase{"ALocalBeforeAnotherModulesNamedArguments", "mGlobals",
                   "Option Explicit\nPublic X As Long\nPublic Function Twice(ByVal n As Long) As Long\n  Dim k As Long\n"
                   "  k = n\n  Twice = k * 2\nEnd Function\n"
                   "Public Sub Scale(ByVal factor As Long, Optional ByVal offset As Long = 0)\n  X = X * factor + offset\nEnd Sub",
                   ""},
        UpdateCase{"AnEventRemoved", "cItem",
                   "Option Explicit\nPrivate m As Long\nPublic Property Get Value() As Long\n  Value = m\nEnd Property\n"
                   "Public Property Let Value(ByVal v As Long)\n  m = v\nEnd Property",
                   ""},
        UpdateCase{"ARenamedComponent", "mGlobals", kModules[0].code, "mShared"},
        UpdateCase{"ARenamedClassItsUsersNameNoMore", "cItem", kModules[2].code, "cThing"}),
    [](const ::testing::TestParamInfo<UpdateCase>& c) { return std::string(c.param.what); });

// Both ends of a reference change together: m:=2 in mUse fits only the new parameter name of Twice
// in mGlobals, and Scale is called but no longer declared.
TEST(BinderUpdateTest, ChangesOfSeveralComponentsAtOnce) {
  Project before;
  before.modules = kModules;
  Bound original({before});
  Project after = before;
  after.modules[0].code = "Option Explicit\nPublic Z As Long\nPublic Function Twice(ByVal m As Long) As Long\nEnd Function";
  after.modules[1].code = "Option Explicit\nSub T()\n  Z = Twice(m:=2)\n  Scale 1\nEnd Sub";
  Bound whole({after});
  const std::unique_ptr<Binder> fork = original.B().Fork();
  // Owns the texts through pointers, so growing the vector leaves the addresses already stored in
  // the changes valid.
  std::vector<std::unique_ptr<host::CodeText>> texts;
  std::vector<Binder::ComponentChange> changes;
  // The higher component goes first, so the result must not depend on the changes coming in
  // component order.
  for (int m : {1, 0}) {
    texts.push_back(TextOf(after.modules[static_cast<size_t>(m)].code));
    Binder::ComponentChange change{m, fork->Input(m)};
    change.input.code = texts.back().get();
    changes.push_back(std::move(change));
  }
  fork->Update(std::move(changes));
  EXPECT_EQ(Json(*fork), Json(whole.B()));
}

// The code is equal but lies at another address, so Update has to compare contents and not
// pointers to find nothing to do.
TEST(BinderUpdateTest, TheSameTextElsewhereBindsNothingAnew) {
  Project before;
  before.modules = kModules;
  Bound original({before});
  const std::unique_ptr<Binder> fork = original.B().Fork();
  const auto copy = TextOf(kModules[1].code);
  Binder::ComponentChange change{1, fork->Input(1)};
  change.input.code = copy.get();
  std::vector<Binder::ComponentChange> changes;
  changes.push_back(std::move(change));
  EXPECT_TRUE(fork->Update(std::move(changes)).empty());
  // The pointer must move over even when nothing is bound again, or the fork would go on reading a
  // text its owner may drop.
  EXPECT_EQ(fork->Input(1).code, copy.get()) << "the copy is read from now on";
  EXPECT_EQ(Json(*fork), Json(original.B()));
}

}  // namespace
}  // namespace binder
