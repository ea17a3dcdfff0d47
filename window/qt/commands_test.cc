/*
 * Runs the window's menu commands through their click handlers and checks what reaches the user:
 * clipboard text, save dialog, message boxes, mail link and the report on disk. Each test gets a
 * fresh fPlixo showing a sample tree and wired to a FakeServices, which records requests and gives
 * the answers set beforehand. So a test sets the answer, runs the command, then reads the records.
 * The mPlixo state and the busy pointer outlive a window, so SetUp and TearDown reset them.
 */
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "shared/version_record.h"
#include "listing/listing.h"
#include "listing/rtf_report.h"
#include "shared/mplixo.h"
#include "window/mapi.h"
#include "window/qt/ffind.h"
#include "window/qt/fplixo.h"
#include "window/qt/gui_test_support.h"
#include "window/qt/screen_pointer.h"

namespace plixo {
namespace {

using testing::FakeServices;

class CommandTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves SetUp early; googletest then skips the test body but still runs
  // TearDown, so the window is deleted in either case.
  void SetUp() override {
    mPlixo::ResetAll();
    mPlixo::HasComponents = true;
    window_ = new fPlixo(&services_);
    services_.window = window_;
    testing::BuildSampleTree(window_->Tree());
    window_->Colorkey(1, "Sub or Function");
    window_->Colorkey(6, "Reference");
    window_->show();
    // The visibility checks in the tests need this: isVisible() is true for a child widget only
    // while the window around it is shown too.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    window_->Repaint();
    window_->SetLogoVisible(true);  // the idle display, as the analysis leaves it
    window_->SetStatusVisible(false);
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    // The window was given the address of services_, so it has to go before the fixture's members
    // do. The QPointer clears itself on the delete.
    delete window_.data();
    // The busy state does not belong to the window; left set by a failed test, it would upset the
    // next one.
    SetScreenBusy(false);
  }
  std::string Path(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }
  // The state a finished, failed or cancelled save must leave behind. These are EXPECTs rather
  // than ASSERTs, so that one run names every difference.
  void ExpectIdle() {
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_FALSE(ScreenBusy());
    EXPECT_TRUE(window_->imgZarno()->isVisible());
    EXPECT_FALSE(window_->pgb()->isVisible());
    EXPECT_FALSE(window_->lblLoading()->isVisible());
    EXPECT_TRUE(window_->rtfPlixo().Empty());
  }

  FakeServices services_;
  QPointer<fPlixo> window_;
  QTemporaryDir dir_;
};

// ---- Copy to Clipboard

TEST_F(CommandTest, CopyPutsTheListingOnTheClipboardAndConfirms) {
  window_->mnuCopy_Click();
  EXPECT_EQ(services_.clipboardClears, 1);
  ASSERT_EQ(services_.clipboardTexts.size(), 1u);
  const QString text = services_.clipboardTexts[0];
  EXPECT_TRUE(text.startsWith("'Cross Reference Listing for Project1 (Project)\r\n'\r\n'\tForm1 (Form)"));
  EXPECT_TRUE(text.contains("'\t\t\tCommand1_Click (L12 C5)\r\n"));
  EXPECT_TRUE(text.endsWith(QString::fromUtf8(kVersion.legalCopyright)));
  // Comparing with ListingText pins the whole text, where the checks above sample its start, one
  // line and its end.
  EXPECT_EQ(text.toStdString(), ListingText(window_->Tree()));
  // While the text went to the clipboard the window was disabled under the hourglass.
  EXPECT_FALSE(services_.enabledWhileCopying);
  // The fake notes these two at the moment of the copy; a check after the command would come too
  // late, since both are restored before the message.
  EXPECT_TRUE(services_.busyWhileCopying);
  ASSERT_EQ(services_.messages.size(), 1u);
  const auto& m = services_.messages[0];
  EXPECT_EQ(m.text, QString("Cross Reference Listing transferred to Clipboard."));
  EXPECT_EQ(m.title, QString("Zarno's VB Cross Reference"));
  EXPECT_EQ(m.icon, MessageIcon::Information);
  EXPECT_EQ(m.owner, window_.data());
  EXPECT_TRUE(m.ownerEnabled);  // restored before the message
  EXPECT_FALSE(m.busyPointer);
}

// The listing must come from the nodes and not from what the view shows, so the copy before Expand
// all and the copy after it are equal.
TEST_F(CommandTest, ACollapsedOrExpandedTreeGivesTheSameListing) {
  window_->mnuCopy_Click();
  window_->mnuExpand_Click();
  window_->mnuCopy_Click();
  ASSERT_EQ(services_.clipboardTexts.size(), 2u);
  EXPECT_EQ(services_.clipboardTexts[0], services_.clipboardTexts[1]);
}

// A refused copy gives one Stop message titled Plixo in place of the confirmation, and still
// restores the window and the pointer.
TEST_F(CommandTest, AClipboardThatCannotBeWrittenIsReported) {
  services_.clipboardWorks = false;
  window_->mnuCopy_Click();
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].title, QString("Plixo"));
  EXPECT_EQ(services_.messages[0].icon, MessageIcon::Stop);
  EXPECT_TRUE(services_.messages[0].text.contains("clipboard"));
  EXPECT_TRUE(window_->isEnabled());
  EXPECT_FALSE(ScreenBusy());
}

// ---- Focus

TEST_F(CommandTest, TheTreeHasTheFocusAfterEveryCommand) {
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  services_.saveAnswer = QString::fromStdString(Path("focus.rtf"));
  // Plays the user while the Find dialog is modal. The cast holds because Find is the one command
  // in the list that runs a modal dialog; modalRuns is checked for that at the end.
  services_.onModal = [](QDialog& d) {
    auto& dialog = static_cast<fFind&>(d);
    dialog.txFind()->setText("Helper");
    dialog.btOK_Click();
  };
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"Find", [&] { window_->mnuFind_Click(); }},
      {"Copy", [&] { window_->mnuCopy_Click(); }},
      {"Save", [&] { window_->mnuSave_Click(); }},
      {"Expand all", [&] { window_->mnuExpand_Click(); }},
      {"Collapse all", [&] { window_->mnuCollapse_Click(); }},
  };
  for (const auto& [name, command] : commands) {
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_)) << name;
    // Without this the tree would keep the focus from the round before, and a command that does
    // not set it would pass.
    window_->tvwRef()->clearFocus();  // wherever the focus was before
    command();
    // Lets focus changes still in the event queue arrive before the check.
    QCoreApplication::processEvents();
    // The window's focus widget gets the keys whenever the window is active.
    EXPECT_EQ(window_->focusWidget(), window_->tvwRef()) << name;
  }
  // One dialog, one copy and one report show that these commands did their work and did not return
  // early.
  EXPECT_EQ(services_.modalRuns, 1);
  EXPECT_EQ(services_.clipboardTexts.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(Path("focus.rtf")));
}

// ---- Save

TEST_F(CommandTest, SaveAsksWritesTheReportAndReportsItsSize) {
  const std::string path = Path("report.rtf");
  services_.saveAnswer = QString::fromStdString(path);
  // The command lets pending events through once, with its busy display up.
  bool logoDuring = true, barDuring = false, enabledDuring = true, statusDuring = false;
  // Each start value differs from the one expected below, here -1 against 0, so the checks fail if
  // the timer does not fire during the save.
  int barValueDuring = -1;
  QString statusText;
  // A zero timer fires when events are next processed, which happens inside mnuSave_Click, so the
  // lambda sees the window in the middle of the command.
  QTimer::singleShot(0, window_, [&] {
    logoDuring = window_->imgZarno()->isVisible();
    barDuring = window_->pgb()->isVisible();
    barValueDuring = window_->pgb()->value();
    enabledDuring = window_->isEnabled();
    statusDuring = window_->lblLoading()->isVisible();
    statusText = window_->lblLoading()->text();
  });
  window_->mnuSave_Click();

  ASSERT_EQ(services_.saveDialogs.size(), 1u);
  const SaveDialogSettings& s = services_.saveDialogs[0];
  EXPECT_EQ(s.title, "Save Cross Reference");
  EXPECT_EQ(s.fileName, "PLIXO.RTF");
  EXPECT_EQ(s.filter, "Rich Text Format  (*.rtf)");
  EXPECT_EQ(s.defaultSuffix, "rtf");
  EXPECT_TRUE(s.confirmOverwrite);

  EXPECT_FALSE(logoDuring);
  EXPECT_TRUE(barDuring);
  EXPECT_EQ(barValueDuring, 0);
  EXPECT_FALSE(enabledDuring);
  EXPECT_TRUE(statusDuring);
  EXPECT_EQ(statusText, QString("Saving"));
  // 100 * 8 / 9 is about 88.9, hence the bounds 80 and 100. The value can still be read after the
  // save because the bar is hidden without resetting it.
  EXPECT_GT(window_->ProgressValue(), 80.0f);  // 8 node lines of 9 nodes
  EXPECT_LT(window_->ProgressValue(), 100.0f);

  ASSERT_TRUE(std::filesystem::exists(path));
  std::ifstream in(path, std::ios::binary);
  const std::string rtf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With start position 0, rfind can match at index 0 alone, so this means that the report begins
  // with the RTF signature.
  EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u);
  EXPECT_NE(rtf.find("Form1.Command1_Click (L14 C9)"), std::string::npos);

  ASSERT_EQ(services_.messages.size(), 1u);
  const auto& m = services_.messages[0];
  // The size told to the user must equal the size of the file on disk once the command has
  // returned.
  EXPECT_EQ(m.text.toStdString(), LocaleSizeMessage(path, std::filesystem::file_size(path)));
  // The message shows the name in capitals and without its folder, while the file itself keeps the
  // name the user gave.
  EXPECT_TRUE(m.text.startsWith("File REPORT.RTF saved; "));
  EXPECT_EQ(m.title, QString("Zarno's VB Cross Reference"));
  EXPECT_EQ(m.icon, MessageIcon::Information);
  EXPECT_TRUE(m.ownerEnabled);
  EXPECT_FALSE(m.busyPointer);
  ExpectIdle();
}

// The second dialog proposes first.rtf because that save was confirmed. It is cancelled, so the
// third proposes first.rtf again, and confirming second.rtf there makes that the remembered name.
TEST_F(CommandTest, TheNextSaveProposesTheLastConfirmedName) {
  const QString first = QString::fromStdString(Path("first.rtf"));
  services_.saveAnswer = first;
  window_->mnuSave_Click();
  services_.saveAnswer.reset();  // cancelled: the name stays the confirmed one
  window_->mnuSave_Click();
  services_.saveAnswer = QString::fromStdString(Path("second.rtf"));
  window_->mnuSave_Click();
  ASSERT_EQ(services_.saveDialogs.size(), 3u);
  EXPECT_EQ(services_.saveDialogs[1].fileName, first.toStdString());
  EXPECT_EQ(services_.saveDialogs[2].fileName, first.toStdString());
  EXPECT_EQ(window_->LastSaveName(), QString::fromStdString(Path("second.rtf")));
}

TEST_F(CommandTest, CancelChangesNothing) {
  services_.saveAnswer.reset();
  // A marker: a save that goes ahead sets the bar to 0, so finding 250 afterwards shows that the
  // cancelled one did not get that far.
  window_->pgb()->setValue(250);
  window_->mnuSave_Click();
  EXPECT_EQ(services_.saveDialogs.size(), 1u);
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_TRUE(window_->LastSaveName().isEmpty());
  EXPECT_EQ(window_->pgb()->value(), 250);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path().toStdString()));
  ExpectIdle();
}

TEST_F(CommandTest, AReportThatCannotBeWrittenIsReported) {
  // The folder is not created by anyone, so the report cannot be opened for writing. The message
  // must name the file, and the busy display must be taken down as after a good save.
  const std::string path = Path("missing-folder/report.rtf");
  services_.saveAnswer = QString::fromStdString(path);
  window_->mnuSave_Click();
  ASSERT_EQ(services_.messages.size(), 1u);
  const auto& m = services_.messages[0];
  EXPECT_EQ(m.title, QString("Plixo"));
  EXPECT_EQ(m.icon, MessageIcon::Stop);
  EXPECT_TRUE(m.text.contains("report.rtf")) << m.text.toStdString();
  EXPECT_TRUE(m.ownerEnabled);
  EXPECT_FALSE(std::filesystem::exists(path));
  ExpectIdle();
}

TEST_F(CommandTest, AnEmptyTreeStillCopiesAndSaves) {
  // With no nodes there is neither a project name for the heading nor a node count to divide the
  // progress by; both commands must still finish.
  window_->Tree().Clear();
  window_->Repaint();
  window_->mnuCopy_Click();
  ASSERT_EQ(services_.clipboardTexts.size(), 1u);
  EXPECT_TRUE(services_.clipboardTexts[0].startsWith("'Cross Reference Listing for "));
  services_.saveAnswer = QString::fromStdString(Path("empty.rtf"));
  window_->mnuSave_Click();
  EXPECT_TRUE(std::filesystem::exists(Path("empty.rtf")));
  ASSERT_EQ(services_.messages.size(), 2u);
  // Message 0 belongs to the copy, message 1 to the save.
  EXPECT_EQ(services_.messages[1].icon, MessageIcon::Information);
  ExpectIdle();
}

// ---- About and Send Me Mail

TEST_F(CommandTest, AboutShowsTheIdentityOverTheWindow) {
  window_->mnuAbout_Click();
  ASSERT_EQ(services_.abouts.size(), 1u);
  const auto& a = services_.abouts[0];
  EXPECT_EQ(a.owner, window_.data());
  EXPECT_EQ(a.texts.title, "About Visual Basic Cross Reference AddIn");
  EXPECT_EQ(a.texts.firstLine, "Operating System:");
  // The system line differs from machine to machine, so the test asks only that it is there.
  EXPECT_FALSE(a.texts.systemLine.empty());
  EXPECT_EQ(a.texts.otherText, std::string("Zarno's Cross Reference Version 1.1.6\r\n") +
                                   kVersion.legalCopyright);
  EXPECT_TRUE(services_.messages.empty());
}

// Even when the link is refused, the command shows no message; the user's desktop has the last
// word.
TEST_F(CommandTest, SendMailHandsOverOneMailtoLinkAndSaysNothing) {
  services_.urlHandled = false;  // nothing on this system takes it
  window_->mnuMail_Click();
  ASSERT_EQ(services_.openedUrls.size(), 1u);
  EXPECT_EQ(services_.openedUrls[0].toString(), QString("mailto:") + PLIXO_MAIL_ADDRESS);
  // No query means no preset subject or body. Qt compares a null and an empty QString as equal.
  EXPECT_EQ(services_.openedUrls[0].query(), QString());
  EXPECT_EQ(QString(mAPI::MailAddress), QString(PLIXO_MAIL_ADDRESS));
  EXPECT_TRUE(services_.messages.empty());
}

}  // namespace
}  // namespace plixo
