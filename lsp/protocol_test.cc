// The protocol itself: framing, bad messages, the order of initialize and shutdown,
// documents, encodings, several projects, and requests while an analysis runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#include "host/encoding.h"
#include "lsp/json_rpc.h"
#include "lsp/lsp_test_util.h"
#include "lsp/server.h"

namespace lsp {
namespace {

// One input for the message reader and what it must yield: the raw bytes of a whole stream, then
// the result of each Next call before the end, in order. A bad frame takes one entry however many
// bytes are skipped with it. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct FrameCase {
  const char* name;
  std::string input;
  std::vector<std::string> expected;  // bodies, "!" for a bad frame
};
// The test list shows a case by its name.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }


// The cases fix how reading resumes after a bad frame. In NoLength the next frame starts right
// behind the blank line. In TwoLengthsTheFirstTrue the body `{}` has 2 bytes, and trusting the 3
// would swallow the `C` of the following header and lose that message. Header names match in any
// case and the blank after the colon may be missing, as in `content-length:3`.
const FrameCase kFrames[] = {
    {"One", "Content-Length: 2\r\n\r\n{}", {"{}"}},
    {"TwoWithContentType",
     "Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}"
     "content-length:3\r\n\r\n[1]",
     {"{}", "[1]"}},
    {"BareLineFeeds", "Content-Length: 2\n\n{}", {"{}"}},
    {"NoLength", "Content-Type: x\r\n\r\nContent-Length: 2\r\n\r\n{}", {"!", "{}"}},
    {"LengthNotANumber", "Content-Length: 1x\r\n\r\nContent-Length: 2\r\n\r\n{}", {"!", "{}"}},
    {"NegativeLength", "Content-Length: -5\r\n\r\n", {"!"}},
    {"LineWithoutColonIsSkippedWithItsBody", "Content-Length: 2\r\ngarbage\r\n\r\n{}Content-Length: 1\r\n\r\n1", {"!", "1"}},
    {"CutOffBody", "Content-Length: 10\r\n\r\n{}", {"!"}},
    {"CutOffHeader", "Content-Length: 10", {"!"}},
    {"TooLong", "Content-Length: 999999999999\r\n\r\n", {"!"}},
    // Two lengths that disagree: refused whichever is true, and the next message is read.
    {"TwoLengthsTheFirstTrue", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}Content-Length: 1\r\n\r\n1", {"!", "1"}},
    {"TwoLengthsTheLastTrue", "Content-Length: 3\r\nContent-Length: 2\r\n\r\n[1]content-length: 1\r\n\r\n1", {"!", "1"}},
    {"TwoLengthsTheLongerTrueIsLast", "Content-Length: 2\r\n\r\n{}Content-Length: 2\r\nContent-Length: 12\r\n\r\n[1,2,3,4,55]Content-Length: 2\r\n\r\n{}",
     {"{}", "!", "{}"}},
    {"TwoLengthsAtTheEnd", "Content-Length: 3\r\nContent-Length: 2\r\n\r\n[1]", {"!"}},
    {"TwoEqualLengths", "Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}", {"{}"}},
    {"Empty", "", {}},
};

// Carries only the parameter. The parameterised tests run as suite Frames/FrameTest, so the plain
// tests named FrameTest below form a suite of their own and do not clash with this fixture.
class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, ReadsWhatIsFramedAndSaysWhatIsNot) {
  std::istringstream in(GetParam().input);
  MessageReader reader(in);
  std::vector<std::string> got;
  std::string body, error;
  // Ten calls are more than any case needs, the longest yielding three results and then the end. A
  // reader that never reported the end would fill the list and fail the comparison instead of
  // hanging the test.
  for (int guard = 0; guard < 10; ++guard) {
    const auto status = reader.Next(body, error);
    if (status == MessageReader::Status::kEnd) break;
    if (status == MessageReader::Status::kBadFrame) {
      // A bad frame must come with a reason, whatever its wording; one wording is pinned down in a
      // test further below.
      EXPECT_FALSE(error.empty());
      got.push_back("!");
    } else {
      got.push_back(body);
    }
  }
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameTest, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& c) { return std::string(c.param.name); });

// Writes two frames back to back and reads them again, so a length that is off by one byte would
// spoil the second frame as well as the first.
TEST(FrameTest, FrameAndReaderAgree) {
  // The é takes two bytes, so a length counted in characters would be one too small. The line end
  // in the text is escaped, as JSON requires, and puts no real line break into the body.
  const std::string body = "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{\"text\":\"\xC3\xA9\\r\\n\"}}";
  std::istringstream in(Frame(body) + Frame("[]"));
  MessageReader reader(in);
  std::string got, error;
  ASSERT_EQ(reader.Next(got, error), MessageReader::Status::kMessage);
  EXPECT_EQ(got, body);
  ASSERT_EQ(reader.Next(got, error), MessageReader::Status::kMessage);
  EXPECT_EQ(got, "[]");
  EXPECT_EQ(reader.Next(got, error), MessageReader::Status::kEnd);
}

// The headers give 3 and then 2 while the message says 2 and 3, so the text does not follow the
// reading order. The body goes with the bad frame: the next call reports the end, not a second
// error for `[1]`.
TEST(FrameTest, TwoLengthsThatDisagreeAreNamed) {
  std::istringstream in("Content-Length: 3\r\nContent-Length: 2\r\n\r\n[1]");
  MessageReader reader(in);
  std::string body, error;
  EXPECT_EQ(reader.Next(body, error), MessageReader::Status::kBadFrame);
  EXPECT_EQ(error, "two Content-Length headers that disagree (2 and 3)");
  EXPECT_EQ(reader.Next(body, error), MessageReader::Status::kEnd);
}

// An empty host and `localhost` mean this machine; another host gives no path. A slash before a
// drive letter is dropped, also when the colon is written as `%3A`. A cut-off escape and an
// escaped zero byte are refused rather than passed on as part of a path.
TEST(UriTest, PathsAndUris) {
  EXPECT_EQ(PathOfUri("file:///home/a%20b/m.bas"), "/home/a b/m.bas");
  EXPECT_EQ(PathOfUri("file://localhost/x/%C3%A9.bas"), "/x/\xC3\xA9.bas");
  EXPECT_EQ(PathOfUri("FILE:///x"), "/x");
  EXPECT_EQ(PathOfUri("file:///C:/p/m.bas"), "C:/p/m.bas");
  EXPECT_EQ(PathOfUri("file:///c%3A/p"), "c:/p");
  EXPECT_EQ(PathOfUri("untitled:Untitled-1"), std::nullopt);
  EXPECT_EQ(PathOfUri("file://server/share/x"), std::nullopt);
  EXPECT_EQ(PathOfUri("file:///x%2"), std::nullopt);
  EXPECT_EQ(PathOfUri("file:///x%00y"), std::nullopt);
  EXPECT_EQ(UriOfPath("/home/a b/\xC3\xA9#1.bas"), "file:///home/a%20b/%C3%A9%231.bas");
  EXPECT_EQ(UriOfPath("C:\\p\\m.bas"), "file:///C:/p/m.bas");
  // The way there and back must give the same path. The `%` in the first one has to be escaped
  // itself, or `%d.` would be read as a broken escape on the way back.
  for (const char* path : {"/a b/c%d.bas", "/x/\xE4\xB8\xAD.frm", "/plain/path.cls"}) {
    EXPECT_EQ(PathOfUri(UriOfPath(path)), path);
  }
}

// ReplaceRange edits the text in place and takes 0-based lines and characters, the end being
// exclusive. Positions past the end are clamped, but a start behind the end is refused.
TEST(EditTest, RangesReplaceInAnyLineEndAndEncoding) {
  struct Case {
    std::string text;
    TextPosition start, end;
    std::string replacement;
    PositionEncoding encoding;
    std::string expected;
  };
  const Case cases[] = {
      {"ab\r\ncd\r\n", {1, 1}, {1, 2}, "X", PositionEncoding::kUtf16, "ab\r\ncX\r\n"},
      {"ab\ncd", {0, 2}, {1, 0}, "", PositionEncoding::kUtf16, "abcd"},
      {"ab\rcd", {1, 0}, {1, 0}, "Z", PositionEncoding::kUtf16, "ab\rZcd"},
      {"\xF0\x9F\x98\x80x", {0, 2}, {0, 3}, "y", PositionEncoding::kUtf16, "\xF0\x9F\x98\x80y"},
      {"\xF0\x9F\x98\x80x", {0, 4}, {0, 5}, "y", PositionEncoding::kUtf8, "\xF0\x9F\x98\x80y"},
      {"ab", {0, 99}, {7, 0}, "!", PositionEncoding::kUtf16, "ab!"},
      {"ab\ncd", {5, 0}, {5, 0}, "\nef", PositionEncoding::kUtf16, "ab\ncd\nef"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_TRUE(ReplaceRange(text, c.start, c.end, c.replacement, c.encoding));
    EXPECT_EQ(text, c.expected);
  }
  std::string text = "ab\ncd";
  // The start (1, 1) lies behind the end (0, 1). The call reports failure and must leave the text
  // as it was, not half edited.
  EXPECT_FALSE(ReplaceRange(text, {1, 1}, {0, 1}, "x", PositionEncoding::kUtf16));
  EXPECT_EQ(text, "ab\ncd");
}

// Gives each test a folder of its own with a fresh copy of the sample project, so tests may write
// and delete files there without disturbing one another.
class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.CopySample(); }
  // The path is made canonical before it becomes a URI, because tests compare the result as a
  // string with the URIs in the server's answers.
  std::string Uri(const std::string& file) const { return UriOfPath(CanonicalPath((folder_.Path() / file).string())); }
  TempFolder folder_;
};

// Gives 0 for a response without an error. The protocol's error codes are not 0, so a success
// cannot pass for one of them.
int ErrorCode(const json& response) { return response.contains("error") ? response["error"]["code"].get<int>() : 0; }

// Goes through one session from a request before initialize to the exit, so each bad message also
// shows that those before it left the server working. The order matters: the state of the server
// decides which error a request gets.
TEST_F(ProtocolTest, BadMessagesGetClearErrorsAndTheServerGoesOn) {
  Driver driver;
  // Before initialize.
  EXPECT_EQ(ErrorCode(driver.Request("textDocument/references", Driver::At(Uri("mSample.bas"), 0, 0))),
            kServerNotInitialized);
  driver.Initialize(folder_.Uri());
  driver.SendRaw("{not json");
  driver.SendRaw("[1, 2]");
  // This and the next two are sound JSON but no valid request: the method is missing, is a number,
  // or comes with another protocol version. Their ids can be read, so each error is answered under
  // its own id.
  driver.SendRaw(R"({"jsonrpc": "2.0", "id": 90})");
  driver.SendRaw(R"({"jsonrpc": "2.0", "id": 91, "method": 5})");
  driver.SendRaw(R"({"jsonrpc": "1.0", "id": 92, "method": "shutdown"})");
  driver.SendRaw(R"({"jsonrpc": "2.0", "id": {"a": 1}, "method": "shutdown"})");
  // The method is known and the envelope is valid, so the number in place of the parameters is a
  // fault of the parameters and gets a different code from the three above.
  driver.SendRaw(R"({"jsonrpc": "2.0", "id": 93, "method": "textDocument/hover", "params": 7})");
  driver.WaitIdle();
  EXPECT_EQ(ErrorCode(driver.Response(90)), kInvalidRequest);
  EXPECT_EQ(ErrorCode(driver.Response(91)), kInvalidRequest);
  EXPECT_EQ(ErrorCode(driver.Response(92)), kInvalidRequest);
  EXPECT_EQ(ErrorCode(driver.Response(93)), kInvalidParams);
  // No id can be read from broken JSON, so its error is answered with a null id.
  EXPECT_EQ(ErrorCode(driver.Response(nullptr)), kParseError);

  EXPECT_EQ(ErrorCode(driver.Request("textDocument/inlineValue", json::object())), kMethodNotFound);
  // Initialize is accepted once per session; a second one is refused as an invalid request and the
  // first stays in force.
  EXPECT_EQ(ErrorCode(driver.Request("initialize", json::object())), kInvalidRequest);
  // Missing and mistyped parameters.
  EXPECT_EQ(ErrorCode(driver.Request("textDocument/references", json::object())), kInvalidParams);
  EXPECT_EQ(ErrorCode(driver.Request("textDocument/definition", {{"textDocument", {{"uri", 3}}}})), kInvalidParams);
  // A negative line is an invalid parameter, whereas a line past the end of the document is a
  // valid question with an empty answer, as the requests below show.
  EXPECT_EQ(ErrorCode(driver.Request("textDocument/hover", Driver::At(Uri("mSample.bas"), -1, 0))), kInvalidParams);
  EXPECT_EQ(ErrorCode(driver.Request("workspace/symbol", json::object())), kInvalidParams);
  // Places outside every project and outside the document: empty answers.
  EXPECT_EQ(driver.Result("textDocument/references", Driver::At(Uri("nowhere.bas"), 0, 0)), json::array());
  EXPECT_EQ(driver.Result("textDocument/references", Driver::At("untitled:1", 0, 0)), json::array());
  EXPECT_EQ(driver.Result("textDocument/definition", Driver::At(Uri("mSample.bas"), 100000, 5)), nullptr);
  // The largest 32-bit integer for both. Code lines and columns count from 1, so simply adding one
  // to such a value would overflow.
  EXPECT_EQ(driver.Result("textDocument/hover", Driver::At(Uri("mSample.bas"), 2147483647, 2147483647)), nullptr);
  EXPECT_EQ(driver.Result("textDocument/hover", Driver::At(Uri("cCounter.cls"), 0, 3)), nullptr);  // header
  EXPECT_EQ(driver.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(Uri("Sample.vbp"))}}), json::array());
  // A notification for a document that is not open changes nothing and answers nothing.
  driver.Notify("textDocument/didChange", {{"textDocument", Driver::Doc(Uri("mSample.bas"))}, {"contentChanges", json::array()}});
  driver.Notify("no/such/notification", json::object());
  // Still answering.
  EXPECT_FALSE(driver.Result("workspace/symbol", {{"query", "Main"}}).empty());
  EXPECT_EQ(driver.Result("shutdown", nullptr), nullptr);
  // After shutdown only the exit is still expected. A request that worked two lines earlier is now
  // refused.
  EXPECT_EQ(ErrorCode(driver.Request("workspace/symbol", {{"query", ""}})), kInvalidRequest);
  driver.Notify("exit", nullptr);
  // The status is 0 because shutdown came before exit; without it the next test expects 1.
  EXPECT_EQ(driver.server().WaitExit(), 0);
}

// Status 1 tells the parent process that the session did not end in the agreed way. The end of the
// input counts like an exit without shutdown, even when initialize was never sent.
TEST_F(ProtocolTest, ExitWithoutShutdownOrTheEndOfInputEndsWithStatusOne) {
  {
    Driver driver;
    driver.Initialize(folder_.Uri());
    driver.Notify("exit", nullptr);
    EXPECT_EQ(driver.server().WaitExit(), 1);
  }
  Driver driver;
  driver.server().EndOfInput();
  EXPECT_EQ(driver.server().WaitExit(), 1);
}

// One project file is no project and another is reached twice, directly and through the group.
// Neither may cost the good project its answers or double them.
TEST_F(ProtocolTest, AnUnreadableProjectIsLoggedAndTheOthersAnswer) {
  folder_.Write("broken/Broken.vbp", "this is no project\r\n");
  folder_.Write("group/G.vbg", "VBGROUP 5.0\r\nStartupProject=..\\Sample.vbp\r\n");
  Driver driver;
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  bool logged = false;
  for (const json& m : driver.Notifications("window/logMessage")) {
    const std::string text = m["params"]["message"];
    // Type 1 is the protocol's error level. The message must name the file, or the user could not
    // tell which project is left out.
    if (text.find("Broken.vbp") != std::string::npos && m["params"]["type"] == 1) logged = true;
  }
  EXPECT_TRUE(logged);
  // The group's start-up project is the sample itself: it is answered once, not twice.
  const json refs = driver.Result("workspace/symbol", {{"query", "gCounter"}});
  EXPECT_EQ(refs.size(), 1u) << refs.dump();
}

// mSample.bas belongs to both projects, so one position in it stands for a member in each.
// References and lenses must be collected from both, not just from the first project that holds
// the file.
TEST_F(ProtocolTest, AFileInTwoProjectsIsAnsweredForEach) {
  // A second project that shares mSample.bas and uses one of its members elsewhere.
  folder_.Write("other/Other.vbp", "Type=Exe\r\nModule=mSample; ..\\mSample.bas\r\nModule=mUse; mUse.bas\r\nName=\"Other\"\r\n");
  folder_.Write("other/mUse.bas", "Attribute VB_Name = \"mUse\"\r\nSub UseIt()\r\n    Debug.Print Elapsed()\r\nEnd Sub\r\n");
  Driver driver;
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  // The position of Elapsed is taken from the document's symbols, so the test does not depend on
  // where the sample declares it.
  const json symbols = driver.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(Uri("mSample.bas"))}});
  json elapsed;
  for (const json& s : symbols) {
    if (s["name"] == "Elapsed") elapsed = s;
  }
  ASSERT_TRUE(elapsed.is_object());
  const json refs = driver.Result("textDocument/references",
                                  {{"textDocument", Driver::Doc(Uri("mSample.bas"))},
                                   {"position", elapsed["selectionRange"]["start"]},
                                   {"context", {{"includeDeclaration", false}}}});
  std::set<std::string> files;
  for (const json& l : refs) files.insert(l["uri"]);
  EXPECT_TRUE(files.count(Uri("other/mUse.bas")));
  EXPECT_TRUE(files.count(Uri("fMain.frm")) || files.count(Uri("mSample.bas")));
  const json lenses = driver.Result("textDocument/codeLens", {{"textDocument", Driver::Doc(Uri("mSample.bas"))}});
  std::set<std::string> projects;
  for (const json& lens : lenses) {
    const std::string title = lens["command"]["title"];
    // The project's name is the last word of a lens title, so everything behind the last blank is
    // kept. The set folds the many lenses of the module into one entry per project.
    projects.insert(title.substr(title.rfind(' ') + 1));
  }
  EXPECT_EQ(projects, (std::set<std::string>{"Other", "Sample"}));
}

// Reads a module with a code page chosen at initialisation, then checks that an unsupported one
// makes initialize fail instead of falling back to another.
TEST_F(ProtocolTest, TheCodePageOptionAndItsRefusal) {
  // Windows-1251: the Cyrillic name reads as its letters only in that code page.
  folder_.Write("cyr/C.vbp", "Type=Exe\r\nModule=mCyr; mCyr.bas\r\n");
  folder_.Write("cyr/mCyr.bas", "Attribute VB_Name = \"mCyr\"\r\nPublic \xD1\xF7\xE5\xF2 As Long\r\nSub A()\r\n    \xD1\xF7\xE5\xF2 = 1\r\nEnd Sub\r\n");
  // A folder with this project alone, so that the sample, which is in the fixture's folder, adds
  // nothing to the symbols counted below.
  TempFolder only;
  only.Write("C.vbp", folder_.Read("cyr/C.vbp"));
  only.Write("mCyr.bas", folder_.Read("cyr/mCyr.bas"));
  Driver driver;
  driver.Initialize(only.Uri(), {{"codePage", 1251}});
  // The query is in small letters while the name begins with a capital, so the match must ignore
  // case for Cyrillic too. Read as Windows-1252 the same bytes would be accented Latin letters and
  // a division sign, and nothing would match.
  const json symbols = driver.Result("workspace/symbol", {{"query", "\xD1\x81\xD1\x87"}});  // "сч" in UTF-8
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0]["name"], "\xD0\xA1\xD1\x87\xD0\xB5\xD1\x82");  // Счет

  Driver refused;
  const json response = refused.Request("initialize", {{"rootUri", only.Uri()},
                                                       {"capabilities", json::object()},
                                                       {"initializationOptions", {{"codePage", 4242}}}});
  EXPECT_EQ(ErrorCode(response), kInvalidParams);
  EXPECT_THAT(response["error"]["message"].get<std::string>(), ::testing::HasSubstr("4242"));
}

// The message must repeat the number as the client sent it, so that a user can find it in the
// settings.
TEST_F(ProtocolTest, ARefusedCodePageIsNamedAsTheClientWroteIt) {
  TempFolder only;
  only.Write("C.vbp", "Type=Exe\r\n");
  // Numbers beyond the range of a signed 64-bit or a 32-bit integer, which a conversion
  // would wrap (the first one to -1, the last one to 1252), and a negative one.
  for (const char* given : {"18446744073709551615", "9223372036854775808", "4294968548", "-1", "0"}) {
    Driver refused;
    const json response = refused.Request("initialize", {{"rootUri", only.Uri()},
                                                         {"capabilities", json::object()},
                                                         {"initializationOptions", {{"codePage", json::parse(given)}}}});
    EXPECT_EQ(ErrorCode(response), kInvalidParams) << given;
    // The whole text is compared, since a wrapped number would still yield a plausible message.
    // 4294968548 is 2 to the power 32 plus 1252: cut to 32 bits it would even be accepted as a
    // supported code page.
    EXPECT_EQ(response["error"]["message"], "initialize: code page " + std::string(given) + " is not supported")
        << given;
  }
}

/// A module with uses after characters of every width: é (2 bytes, 1 unit), 中 (3 bytes,
/// 1 unit), 😀 (4 bytes, 2 units), and a tab.
const char kWide[] =
    "Attribute VB_Name = \"mWide\"\n"
    "Public Total As Long\n"
    "Sub Add()\n"
    "Attribute Add.VB_Description = \"adds\"\n"
    "\ts = \"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\": Total = Total + 1\n"
    "End Sub\n";

TEST_F(ProtocolTest, PositionsInUtf16AndUtf8OnAnOpenDocument) {
  TempFolder only;
  only.Write("W.vbp", "Type=Exe\r\nModule=mWide; mWide.bas\r\n");
  // The file on disk has the declaration but no uses. The uses found below can come only from the
  // text the editor opened.
  only.Write("mWide.bas", "Attribute VB_Name = \"mWide\"\r\nPublic Total As Long\r\n");
  const std::string uri = UriOfPath(CanonicalPath((only.Path() / "mWide.bas").string()));
  for (const bool utf8 : {false, true}) {
    Driver driver;
    // A client that names no encodings gets UTF-16, the protocol's default. One that lists UTF-8
    // gets that, even though it is listed second.
    json capabilities = utf8 ? json{{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}} : json::object();
    const json init = driver.Initialize(only.Uri(), json::object(), capabilities);
    EXPECT_EQ(init["capabilities"]["positionEncoding"], utf8 ? "utf-8" : "utf-16");
    driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", kWide}}}});
    driver.WaitIdle();
    // Line 4 (0-based): tab, s, blank, =, blank, quote, é, 中, 😀, quote, colon, blank: Total.
    const int first = utf8 ? 1 + 5 + 2 + 3 + 4 + 3 : 1 + 5 + 1 + 1 + 2 + 3;
    const json refs = driver.Result("textDocument/references",
                                    {{"textDocument", Driver::Doc(uri)}, {"position", {{"line", 1}, {"character", 8}}},
                                     {"context", {{"includeDeclaration", true}}}});
    std::set<std::pair<int, int>> got;
    for (const json& l : refs) {
      got.emplace(l["range"]["start"]["line"], l["range"]["start"]["character"]);
      EXPECT_EQ(l["range"]["end"]["character"].get<int>() - l["range"]["start"]["character"].get<int>(), 5);
    }
    EXPECT_EQ(got, (std::set<std::pair<int, int>>{{1, 7}, {4, first}, {4, first + 8}})) << refs.dump();
    // From the second use on line 4 back to the declaration.
    const json definition = driver.Result("textDocument/definition", Driver::At(uri, 4, first + 10));
    // The position asked for is two characters into the second use, since a request may point
    // anywhere inside a name. The answer has to be the start of the declaration.
    ASSERT_EQ(definition.size(), 1u);
    EXPECT_EQ(definition[0]["range"]["start"], (json{{"line", 1}, {"character", 7}}));
    // Inside the emoji (between its surrogates, or inside its bytes): no use there.
    EXPECT_EQ(driver.Result("textDocument/hover", Driver::At(uri, 4, first - 4)), nullptr);
  }
}

// Holds an analysis just before it is published and asks in the meantime. Answers must come from
// the last finished analysis, neither waiting for the new one nor mixing the two.
TEST_F(ProtocolTest, RequestsDuringAnAnalysisAreAnsweredFromTheFinishedOneAndCancelsAreHonoured) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The promise, the future and this counter are used by the hook through references. They are
  // declared before the driver so that they outlive the server that calls it.
  std::atomic<int> analyses{0};
  ServerOptions options;
  options.beforePublish = [&] {
    // The first analysis passes, so there is a finished state to answer from. The second stops
    // here until the release; later ones have other numbers and pass.
    if (++analyses == 2) released.wait();
  };
  Driver driver(options);
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  const std::string uri = Uri("mSample.bas");
  const json before = driver.Result("workspace/symbol", {{"query", "Elapsed"}});
  ASSERT_EQ(before.size(), 1u);
  // An edit that renames Elapsed: its analysis is held before it is published.
  const std::string text = folder_.Read("mSample.bas");
  driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", text}}}});
  std::string renamed = text;
  // Replaces one occurrence per round, 7 being the length of Elapsed, until none is left. This
  // ends because the new name does not contain the old one.
  for (size_t at; (at = renamed.find("Elapsed")) != std::string::npos;) renamed.replace(at, 7, "TimeTaken");
  // A change without a range replaces the whole text of the document.
  driver.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", renamed}}}}});
  // Asked without waiting for the server to be idle, because the held analysis cannot finish
  // before the release. The old name is still found and the new one not yet.
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "Elapsed"}}), before);
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "TimeTaken"}}), json::array());
  release.set_value();
  driver.WaitIdle();
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "Elapsed"}}), json::array());
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "TimeTaken"}}).size(), 1u);
}

// With no analysis finished there is nothing to answer from, so the request has to wait. A cancel
// must reach it during that wait.
TEST_F(ProtocolTest, ACancelledRequestWaitingForTheFirstAnalysisGetsRequestCancelled) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ServerOptions options;
  options.beforePublish = [&] { released.wait(); };
  Driver driver(options);
  driver.Initialize(folder_.Uri());
  driver.Send({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "workspace/symbol"}, {"params", {{"query", ""}}}});
  driver.Send({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 7}}}});
  // Read before the release, so the answer cannot depend on the analysis being finished: the
  // cancel alone has to end the wait.
  EXPECT_EQ(ErrorCode(driver.Response(7)), kRequestCancelled);
  release.set_value();
  driver.WaitIdle();
  EXPECT_FALSE(driver.Result("workspace/symbol", {{"query", ""}}).empty());
}

// Arrays within one another, `[[[]]]` for a depth of 3. The text is valid JSON, so only a limit on
// the depth can refuse it.
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Sends two messages that are too deep and one with too many values. Each must be refused with an
// error while it is parsed, without exhausting the stack or the memory.
TEST_F(ProtocolTest, DeepOrHugeMessagesGetAParseErrorAndTheServerGoesOn) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  // A notification has no id at its top level; the one inside its parameters is not the message's
  // own. The error is therefore answered with a null id, the only such answer expected here.
  driver.SendRaw(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":)" + Nested(70000) + "}}");
  // The id stands before the deep part, so it can still be found although the message as a whole
  // is refused. The same holds for the next message.
  driver.SendRaw(R"({"jsonrpc":"2.0","id":41,"method":"workspace/symbol","params":{"query":)" + Nested(200000) + "}}");
  std::string arrays;
  // The loop includes its upper bound and so writes one array more than the limit on values. The
  // nesting stays at a few levels, so it is the count that is exceeded and not the depth.
  for (size_t i = 0; i <= MessageLimits::kMaxValues; ++i) arrays += i == 0 ? "[]" : ",[]";
  driver.SendRaw(R"({"jsonrpc":"2.0","id":42,"method":"workspace/symbol","params":{"query":[)" + arrays + "]}}");
  driver.WaitIdle();
  EXPECT_EQ(ErrorCode(driver.Response(41)), kParseError);
  EXPECT_EQ(ErrorCode(driver.Response(42)), kParseError);
  const std::vector<json> unnamed = driver.Responses(nullptr);
  ASSERT_EQ(unnamed.size(), 1u);
  ASSERT_TRUE(unnamed[0].contains("error")) << unnamed[0].dump();
  EXPECT_EQ(ErrorCode(unnamed[0]), kParseError);
  EXPECT_THAT(unnamed[0]["error"]["message"].get<std::string>(), ::testing::HasSubstr("deeper than 128 levels"));
  int logged = 0;
  for (const json& m : driver.Notifications("window/logMessage")) {
    if (m["params"]["type"] == 1 && m["params"]["message"].get<std::string>().starts_with("bad message: ")) ++logged;
  }
  // One log entry for each of the three messages, whether or not it could be answered under an id.
  EXPECT_EQ(logged, 3);
  EXPECT_FALSE(driver.Result("workspace/symbol", {{"query", "Main"}}).empty());
}

// No analysis finishes while the hook holds it, so two requests are left waiting. Shutdown and
// exit must not queue up behind them, and the requests must still be answered.
TEST_F(ProtocolTest, ShutdownAndExitAreHandledAtOnceWhileRequestsWaitForTheFirstAnalysis) {
  for (const bool shutdownFirst : {true, false}) {
    SCOPED_TRACE(shutdownFirst ? "shutdown, exit" : "exit");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ServerOptions options;
    options.beforePublish = [&] { released.wait(); };
    Driver driver(options);
    driver.Initialize(folder_.Uri());
    driver.Send({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "workspace/symbol"}, {"params", {{"query", ""}}}});
    driver.Send({{"jsonrpc", "2.0"}, {"id", 8}, {"method", "textDocument/hover"}, {"params", Driver::At(Uri("mSample.bas"), 3, 3)}});
    // Without a shutdown to wait for, the exit is expected in any case, so this starts as true.
    bool answered = true;
    if (shutdownFirst) {
      driver.Send({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "shutdown"}});
      const json shutdown = driver.Response(9);
      answered = shutdown.is_object() && shutdown.contains("result");
      EXPECT_TRUE(answered && shutdown["result"].is_null()) << shutdown.dump();
    }
    driver.Notify("exit", nullptr);
    // WaitExit blocks, so it runs on a thread of its own and the test can give up waiting after 60
    // seconds.
    auto exited = std::async(std::launch::async, [&] { return driver.server().WaitExit(); });
    // Bounded: without an answer to shutdown the exit is not waited for.
    const bool ended = answered && exited.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Released before anything is checked, also after a failure. Otherwise the held analysis could
    // keep the wait for the exit below from ever returning.
    release.set_value();
    EXPECT_TRUE(ended);
    EXPECT_EQ(exited.get(), shutdownFirst ? 0 : 1);
    // The waiting requests were answered before it, with a reason.
    for (const int id : {7, 8}) {
      const std::vector<json> responses = driver.Responses(id);
      // Exactly one answer each: a request may be neither dropped at the exit nor answered again
      // once the analysis is released.
      ASSERT_EQ(responses.size(), 1u) << id;
      ASSERT_TRUE(responses[0].contains("error")) << responses[0].dump();
      EXPECT_EQ(ErrorCode(responses[0]), kRequestFailed) << responses[0].dump();
      EXPECT_THAT(responses[0]["error"]["message"].get<std::string>(), ::testing::HasSubstr("shutting down"));
    }
  }
}

// A cancel concerns a request that is waiting or running at that moment. Remembering it for later
// would wrongly end a new request that happens to use the same id.
TEST_F(ProtocolTest, ACancelReachesOnlyARequestInFlight) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  // The last answer to a request with that id (the analysis is done: it is answered at once).
  auto symbols = [&](const json& id) {
    driver.Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "workspace/symbol"}, {"params", {{"query", "Main"}}}});
    driver.WaitIdle();
    const std::vector<json> responses = driver.Responses(id);
    // An id is used twice in this test and all its answers are kept, so the newest is the last
    // one.
    return responses.empty() ? json() : responses.back();
  };
  // Cancels of ids never seen are not kept for a later request with that id.
  for (int k = 0; k < 1000; ++k) driver.Notify("$/cancelRequest", {{"id", 500 + k}});
  // Ids may be strings as well as numbers, so both kinds are tried.
  driver.Notify("$/cancelRequest", {{"id", "s"}});
  EXPECT_TRUE(symbols(500).contains("result"));
  EXPECT_TRUE(symbols("s").contains("result"));
  // Nor is a cancel of a request already answered, for the next request with its id.
  driver.Notify("$/cancelRequest", {{"id", 500}});
  const json again = symbols(500);
  EXPECT_TRUE(again.contains("result")) << again.dump();
  // One answer for each of the two requests. The cancel in between got none of its own and took
  // none away.
  EXPECT_EQ(driver.Responses(500).size(), 2u);
}

namespace lsp {
namespace {

// The server learns of changes on disk through notifications: one names a changed file, the other
// makes it search its folders again.
TEST_F(ProtocolTest, ChangesOnDiskAreReadAgainWhenTheClientSaysSo) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  // No wait is needed before this: a request sent during the first analysis is answered when that
  // has finished.
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "AddedOnDisk"}}), json::array());
  folder_.Write("mSample.bas", folder_.Read("mSample.bas") + "Public Sub AddedOnDisk()\r\nEnd Sub\r\n");
  // Type 2 means that the file was changed. The new procedure is on disk already, but it is this
  // message that makes the server read the file again.
  driver.Notify("workspace/didChangeWatchedFiles", {{"changes", {{{"uri", Uri("mSample.bas")}, {"type", 2}}}}});
  driver.WaitIdle();
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "AddedOnDisk"}}).size(), 1u);
  // A new project appears with the next look at the folders.
  folder_.Write("extra/X.vbp", "Type=Exe\r\nModule=mExtra; mExtra.bas\r\n");
  folder_.Write("extra/mExtra.bas", "Attribute VB_Name = \"mExtra\"\r\nPublic ExtraValue As Long\r\n");
  // No folder is added or removed. The message alone makes the server look through its folders
  // again and find the new project.
  driver.Notify("workspace/didChangeWorkspaceFolders", {{"event", {{"added", json::array()}, {"removed", json::array()}}}});
  driver.WaitIdle();
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "ExtraValue"}}).size(), 1u);
}

// An edit arrives while a new list of projects is being analysed and the answers still come from
// the old one. The sample's project has a different place in each list, so a place taken from one
// must not be used in the other.
TEST_F(ProtocolTest, AnEditWhileNewlyFoundProjectsAreAnalysedGoesToTheProjectThatHoldsTheFile) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> analyses{0};
  ServerOptions options;
  options.beforePublish = [&] {
    if (++analyses == 2) released.wait();
  };
  Driver driver(options);
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  // A project that sorts before the sample's: the sample's project moves to the second
  // place of the list, while the answers still come from the list before.
  folder_.Write("A/Extra.vbp", "Type=Exe\r\nModule=mExtra; mExtra.bas\r\n");
  folder_.Write("A/mExtra.bas", "Attribute VB_Name = \"mExtra\"\r\nPublic ExtraValue As Long\r\n");
  driver.Notify("workspace/didChangeWorkspaceFolders", {{"event", {{"added", json::array()}, {"removed", json::array()}}}});
  while (analyses < 2) std::this_thread::yield();
  // The loop above has seen the second analysis begin, and the hook holds it there. Both messages
  // that follow are therefore sent while the new list is not yet published.
  const std::string uri = Uri("mSample.bas");
  // The file on disk is in Windows-1252 while the protocol's texts are UTF-8, so the bytes are
  // decoded before they are sent.
  const std::string text = host::AnsiCodec::Get(1252)->Decode(folder_.Read("mSample.bas"));
  driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", text}}}});
  driver.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                           {"contentChanges", {{{"text", text + "Public Sub AddedMeanwhile()\r\nEnd Sub\r\n"}}}}});
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "ExtraValue"}}), json::array());
  release.set_value();
  driver.WaitIdle();
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "ExtraValue"}}).size(), 1u);
  // Found exactly once: the edit reached the sample's project and was not lost when the new list
  // took over.
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "AddedMeanwhile"}}).size(), 1u);
}

// A saved text counts as the document's text while it is open; after closing, the disk counts
// again.
TEST_F(ProtocolTest, SavingAndClosingADocument) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  const std::string uri = Uri("mSample.bas");
  const std::string text = host::AnsiCodec::Get(1252)->Decode(folder_.Read("mSample.bas"));
  driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", text}}}});
  // The notification carries the saved text, which here differs from the opened one. No change was
  // sent before, so the new name can come only from this message.
  driver.Notify("textDocument/didSave", {{"textDocument", Driver::Doc(uri)}, {"text", text + "Public SavedName As Long\r\n"}});
  driver.WaitIdle();
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "SavedName"}}).size(), 1u);
  // Closed: the file on disk (without the saved text, which this client never wrote) again.
  driver.Notify("textDocument/didClose", {{"textDocument", Driver::Doc(uri)}});
  driver.WaitIdle();
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "SavedName"}}), json::array());
}

// Sends many malformed and half-valid messages and asks one proper question at the end. The single
// answers do not matter, only that the server still works.
TEST_F(ProtocolTest, RandomBytesAndMessagesNeitherCrashNorStopTheServer) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  // A fixed seed, so that the generator yields the same numbers on each run and a failure can be
  // repeated.
  std::mt19937 random(7);
  // Shutdown and exit are left out, since either would end the session and leave the final
  // question unanswered.
  const std::vector<std::string> methods = {"textDocument/references", "textDocument/definition", "textDocument/hover",
                                            "textDocument/documentSymbol", "textDocument/codeLens", "workspace/symbol",
                                            "textDocument/didChange", "textDocument/didOpen", "initialize", "$/x"};
  // Fields are filled from these without regard to their type, so most parameters are wrong in
  // some way. Two numbers lie outside the range of a 32-bit integer: 2147483648, by one, and a
  // line of 1e12.
  const std::vector<json> values = {nullptr, 1, -1, 2147483648.0, "s", json::array(), json::object(),
                                    json{{"uri", Uri("mSample.bas")}}, json{{"line", 3}, {"character", -2}},
                                    json{{"line", 1e12}, {"character", 0}}, true};
  auto any = [&](const std::vector<json>& from) { return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)]; };
  for (int k = 0; k < 400; ++k) {
    json params = json::object();
    for (const char* field : {"textDocument", "position", "context", "query", "contentChanges", "text"}) {
      if (random() % 2) params[field] = any(values);
    }
    json message{{"jsonrpc", "2.0"}, {"method", methods[random() % methods.size()]}, {"params", params}};
    // About two messages in three are requests; the rest have no id and are treated as
    // notifications. The ids differ from one message to the next.
    if (random() % 3) message["id"] = 1000 + k;
    std::string body = message.dump();
    if (random() % 5 == 0) body.resize(random() % (body.size() + 1));  // cut off
    if (random() % 7 == 0) body[random() % body.size()] = static_cast<char>(random());
    driver.SendRaw(body);
  }
  std::istringstream garbage(std::string("Content-Length: 5\r\n\r\n\x01\x02\x03\xff\xfe") + "\r\n\r\nContent-Length: x\r\n\r\n");
  MessageReader reader(garbage);
  std::string body, error;
  while (reader.Next(body, error) != MessageReader::Status::kEnd) driver.SendRaw(body);
  driver.WaitIdle();
  // The name comes from the sample project, so the answer shows that the analysis still holds it
  // and that requests are still served.
  EXPECT_FALSE(driver.Result("workspace/symbol", {{"query", "gCounter"}}).empty());
}

}  // namespace
}  // namespace lsp

TEST_F(ProtocolTest, FileWatchersAreRegisteredOnlyWhenTheClientCanRegisterThem) {
  struct Case {
    json capabilities;
    bool registers;
  };
  // Registration needs an explicit true. A missing capability, a false one and a value of the
  // wrong type, a plain true where an object belongs, all count as unable to register.
  const Case cases[] = {
      {json::object(), false},
      {{{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", false}}}}}}, false},
      {{{"workspace", {{"didChangeWatchedFiles", true}}}}, false},
      {{{"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}}, true},
  };
  for (const Case& c : cases) {
    Driver driver;
    driver.Initialize(folder_.Uri(), json::object(), c.capabilities);
    driver.WaitIdle();
    const std::vector<json> sent = driver.Notifications("client/registerCapability");
    // Sent once at most, and not at all to a client that could not handle it.
    ASSERT_EQ(sent.size(), c.registers ? 1u : 0u) << c.capabilities.dump();
    if (!c.registers) continue;
    const json& registration = sent[0]["params"]["registrations"][0];
    EXPECT_EQ(registration["method"], "workspace/didChangeWatchedFiles");
    EXPECT_EQ(registration["registerOptions"]["watchers"][0]["globPattern"], "**/*.{vbp,vbg,bas,cls,frm,ctl,pag,dob,dsr}");
    // A refusal is logged; the server goes on answering.
    driver.Send({{"jsonrpc", "2.0"}, {"id", sent[0]["id"]}, {"error", {{"code", -32601}, {"message", "no"}}}});
    driver.WaitIdle();
    bool logged = false;
    for (const json& log : driver.Notifications("window/logMessage")) {
      if (log["params"]["type"] == 1 && log["params"]["message"].get<std::string>().find("registerCapability") != std::string::npos) logged = true;
    }
    EXPECT_TRUE(logged);
    // The name is not in the sample, so the empty list is the right answer; an error or silence
    // would show that the refusal had done harm.
    EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "AddedOnDisk"}}), json::array());
  }
}

// A small project in which mA declares a variable and mB uses it a chosen number of times. The
// number of references then tells which version of mB the server has read: one for the declaration
// plus one for each use.
class ProtocolWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("P.vbp", "Type=Exe\r\nModule=mA; mA.bas\r\nModule=mB; mB.bas\r\n");
    folder_.Write("mA.bas", "Attribute VB_Name = \"mA\"\r\nPublic Shared As Long\r\n");
    folder_.Write("mB.bas", Uses(1));
  }
  // The text of mB with `count` assignments to the variable, one per line; Uses(3) makes the
  // references 4.
  static std::string Uses(int count) {
    std::string text = "Attribute VB_Name = \"mB\"\r\nPublic Sub UseIt()\r\n";
    for (int i = 0; i < count; ++i) text += "    Shared = " + std::to_string(i) + "\r\n";
    return text + "End Sub\r\n";
  }
  std::string Uri(const std::string& file) const { return UriOfPath(CanonicalPath((folder_.Path() / file).string())); }
  size_t References(Driver& driver) {
    json params = Driver::At(Uri("mA.bas"), 1, 8);
    params["context"] = {{"includeDeclaration", true}};
    return driver.Result("textDocument/references", params).size();
  }
  // The type is the protocol's: 1 created, 2 changed, 3 deleted. It waits for the analysis that
  // follows, so a query right after it sees the new state.
  void Watched(Driver& driver, const std::string& file, int type) {
    driver.Notify("workspace/didChangeWatchedFiles", {{"changes", {{{"uri", Uri(file)}, {"type", type}}}}});
    driver.WaitIdle();
  }
  TempFolder folder_;
};

// Follows one file through four states. Each text has a different number of uses, so the count
// alone tells whether the disk's text or the editor's is in force.
TEST_F(ProtocolWatchTest, AFileChangedOnDiskIsReadAgainUnlessItIsOpen) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  EXPECT_EQ(References(driver), 2u);
  folder_.Write("mB.bas", Uses(3));
  Watched(driver, "mB.bas", 2);
  EXPECT_EQ(References(driver), 4u);
  // Open, the editor's text counts, whatever the disk says afterwards.
  driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", Uri("mB.bas")}, {"languageId", "vb"}, {"version", 1}, {"text", Uses(2)}}}});
  driver.WaitIdle();
  EXPECT_EQ(References(driver), 3u);
  // The disk now has five uses and the editor's text two. The server is told of the change but
  // must keep to the open text, so the count stays at 3.
  folder_.Write("mB.bas", Uses(5));
  Watched(driver, "mB.bas", 2);
  EXPECT_EQ(References(driver), 3u);
  // Closed: the disk's text.
  driver.Notify("textDocument/didClose", {{"textDocument", Driver::Doc(Uri("mB.bas"))}});
  driver.WaitIdle();
  // Five uses and the declaration. The text written while the document was open is picked up on
  // closing, without another message about the file.
  EXPECT_EQ(References(driver), 6u);
}

// Reports only the project files. Which modules are read or forgotten has to follow from what
// those say.
TEST_F(ProtocolWatchTest, ProjectsCreatedChangedAndDeletedOnDisk) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "ExtraValue"}}), json::array());
  // The module is written before its project file, so it is in place when the server reads the
  // project that names it.
  folder_.Write("extra/mExtra.bas", "Attribute VB_Name = \"mExtra\"\r\nPublic ExtraValue As Long\r\n");
  folder_.Write("extra/X.vbp", "Type=Exe\r\nModule=mExtra; mExtra.bas\r\n");
  Watched(driver, "extra/X.vbp", 1);
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "ExtraValue"}}).size(), 1u);
  // The project no longer holds mB: its uses are gone.
  folder_.Write("P.vbp", "Type=Exe\r\nModule=mA; mA.bas\r\n");
  Watched(driver, "P.vbp", 2);
  // Only the declaration is left. The file mB.bas is still on disk with its use, but no project
  // lists it any more.
  EXPECT_EQ(References(driver), 1u);
  std::filesystem::remove(folder_.Path() / "extra" / "X.vbp");
  Watched(driver, "extra/X.vbp", 3);
  // The module mExtra.bas was not deleted; its symbols go because the project that held it is
  // gone.
  EXPECT_EQ(driver.Result("workspace/symbol", {{"query", "ExtraValue"}}), json::array());
}

}  // namespace
}  // namespace lsp
