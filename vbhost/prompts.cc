/*
 * Puts the host's messages to a person through modal boxes, or to stderr with fixed replies when
 * nobody is there to answer. Both ways reduce the outcome to the plain values of the Prompts
 * interface, so callers need not know which one they hold.
 */
#include "vbhost/prompts.h"

#include <QMessageBox>
#include <QString>
#include <cstdio>

namespace vbhost {
namespace {
const char* const kTitle = "vbhost";
}

void MessageBoxPrompts::Warn(const std::string& text) {
  QMessageBox::warning(parent_, kTitle, QString::fromStdString(text));
}

bool MessageBoxPrompts::AskOverwrite(const std::string& path) {
  const QString text = QString("%1\n\nThis file was changed outside vbhost since it was opened. "
                               "Overwrite it with your version?")
                           .arg(QString::fromStdString(path));
  // No is the default button, so a hasty Enter leaves the other program's version on disk.
  // Whatever is not an explicit Yes counts as no.
  return QMessageBox::question(parent_, kTitle, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

int MessageBoxPrompts::AskSaveChanges(const std::string& projectName) {
  const QString text = QString("Save changes to the project %1?").arg(QString::fromStdString(projectName));
  switch (QMessageBox::question(parent_, kTitle, text,
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                QMessageBox::Yes)) {
    case QMessageBox::Yes: return 1;
    case QMessageBox::No: return 0;
    // Cancel lands here, and so does closing the box with Escape.
    default: return -1;
  }
}

void StderrPrompts::Warn(const std::string& text) { std::fprintf(stderr, "vbhost: %s\n", text.c_str()); }

bool StderrPrompts::AskOverwrite(const std::string& path) {
  std::fprintf(stderr, "vbhost: %s changed on disk since it was read; not overwritten\n", path.c_str());
  return false;
}

int StderrPrompts::AskSaveChanges(const std::string& projectName) {
  std::fprintf(stderr, "vbhost: the changes to %s are not saved\n", projectName.c_str());
  // 0 lets the close go ahead; -1 would keep the project open with nobody there to ask again.
  return 0;
}

}  // namespace vbhost
