#pragma once
// The Add-In Manager: the registered add-ins by their friendly names with their
// descriptions; for each, whether it is loaded and whether it loads on start-up. The
// choices take effect on OK: loading connects (after start-up), unloading disconnects
// (closed by the user), and the start-up choice is written to "LoadBehavior".

#include <QDialog>
#include <cstdint>
#include <vector>

#include "vbhost/addin_registry.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTreeWidget;

namespace vbhost {

class AddInConnections;
class Prompts;

class AddInManagerDialog : public QDialog {
  Q_OBJECT

 public:
  /// connections and prompts must outlive the dialog.
  AddInManagerDialog(AddInConnections& connections, Prompts& prompts, QWidget* parent = nullptr);

  struct Row {
    RegisteredAddIn addIn;
    bool loaded = false;         ///< as it is now
    bool wantLoaded = false;     ///< as chosen
    bool wantStartup = false;    ///< as chosen
  };
  const std::vector<Row>& Rows() const { return rows_; }
  QTreeWidget* List() const { return list_; }
  QCheckBox* LoadedCheck() const { return loaded_; }
  QCheckBox* StartupCheck() const { return startup_; }
  QPlainTextEdit* DescriptionBox() const { return description_; }

  /// Selects the row of that ProgID; false when it is not listed.
  bool Select(const std::string& progId);
  /// Carries out the choices (what OK does before closing).
  void Apply();

  void accept() override;

 private:
  void Load();
  void ShowRow();
  void ChoiceChanged();
  void UpdateRowText(int row);
  int Current() const;

  AddInConnections& connections_;
  Prompts& prompts_;
  std::vector<Row> rows_;
  QTreeWidget* list_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QCheckBox* loaded_ = nullptr;
  QCheckBox* startup_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace vbhost
