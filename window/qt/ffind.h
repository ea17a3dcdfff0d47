#pragma once
// The find dialog: asks for a name, whole word or not, and whether to go on after the last
// hit. It exists only during one Find command; its handlers write the shared find state
// (FindPosition on unchecking "More...", LastFindText on OK).
//
// Ownership: made and destroyed by the command; the owner window must outlive it.

#include <QDialog>
#include <QString>

#include "window/find_form.h"
#include "window/twips.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace plixo {

class fFind : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = FindForm::kCaption;
  static constexpr int kClientWidth = FindForm::kClientWidth;  // twips
  static constexpr int kClientHeight = FindForm::kClientHeight;
  static constexpr int kMaxLength = FindForm::kMaxLength;

  /// Builds the dialog and runs Form_Load; the dialog is not shown.
  explicit fFind(QWidget* owner);

  void Form_Load();
  void txFind_Change();
  void ckMore_Click();
  void ckWholeWord_Click();
  void btOK_Click();
  void btCancel_Click();

  /// The trimmed text after OK; empty after Cancel.
  const QString& ResultText() const { return resultText_; }

  QLineEdit* txFind() const { return txFind_; }
  QCheckBox* ckWholeWord() const { return ckWholeWord_; }
  QCheckBox* ckMore() const { return ckMore_; }
  QPushButton* btOK() const { return btOK_; }
  QPushButton* btCancel() const { return btCancel_; }
  QLabel* img() const { return img_; }

 protected:
  void reject() override;  // Esc

 private:
  QLineEdit* txFind_;
  QCheckBox* ckWholeWord_;
  QCheckBox* ckMore_;
  QPushButton* btOK_;
  QPushButton* btCancel_;
  QLabel* img_;
  QString resultText_;
};

}  // namespace plixo
