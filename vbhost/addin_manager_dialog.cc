/*
 * Shows the registered add-ins with two choices each, loaded and load on start-up, and carries the
 * choices out on OK. Load fills rows_ and the list in step, so an index means the same entry in
 * both. Selecting an entry copies its row into the check boxes (ShowRow), a click copies them back
 * into the row (ChoiceChanged), and neither touches the registration or the connections. Apply
 * does that, called from accept, so Cancel just drops the rows.
 */
#include "vbhost/addin_manager_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vbhost/addin_connections.h"
#include "vbhost/prompts.h"

namespace vbhost {
namespace {

QString BehaviourText(bool loaded, bool startup) {
  if (loaded && startup) return "Startup / Loaded";
  if (loaded) return "Loaded";
  if (startup) return "Startup / Unloaded";
  return "";
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

AddInManagerDialog::AddInManagerDialog(AddInConnections& connections, Prompts& prompts, QWidget* parent)
    : QDialog(parent), connections_(connections), prompts_(prompts) {
  setWindowTitle("Add-In Manager");
  setObjectName("addInManager");

  list_ = new QTreeWidget(this);
  list_->setColumnCount(2);
  list_->setHeaderLabels({"Available Add-Ins", "Load Behavior"});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

  auto* descriptionBox = new QGroupBox("Description", this);
  description_ = new QPlainTextEdit(descriptionBox);
  description_->setReadOnly(true);
  description_->setMaximumHeight(72);
  auto* descriptionLayout = new QVBoxLayout(descriptionBox);
  descriptionLayout->addWidget(description_);

  auto* behaviourBox = new QGroupBox("Load Behavior", this);
  loaded_ = new QCheckBox("&Loaded/Unloaded", behaviourBox);
  startup_ = new QCheckBox("Load on &Startup", behaviourBox);
  auto* behaviourLayout = new QVBoxLayout(behaviourBox);
  behaviourLayout->addWidget(loaded_);
  behaviourLayout->addWidget(startup_);
  behaviourLayout->addStretch();

  auto* lower = new QHBoxLayout;
  lower->addWidget(descriptionBox, 1);
  lower->addWidget(behaviourBox);

  status_ = new QLabel(this);
  status_->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so this reaches the override below, which applies the choices before
  // closing.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(lower);
  layout->addWidget(status_);
  layout->addWidget(buttons);
  resize(520, 380);

  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { ShowRow(); });
  connect(loaded_, &QCheckBox::toggled, this, [this] { ChoiceChanged(); });
  connect(startup_, &QCheckBox::toggled, this, [this] { ChoiceChanged(); });
  // Comes last, because Load selects an entry and fills the boxes, which needs the widgets and the
  // signal connections made above.
  Load();
}

void AddInManagerDialog::Load() {
  std::vector<RegisteredAddIn> addIns;
  std::string error;
  // With an empty list ShowRow returns early, and this text stays in view.
  if (!ReadRegisteredAddIns(addIns, error)) status_->setText(QString::fromStdString(error));
  rows_.clear();
  list_->clear();
  for (RegisteredAddIn& addIn : addIns) {
    Row row;
    row.loaded = connections_.IsConnected(addIn.progId);
    row.wantLoaded = row.loaded;
    row.wantStartup = (addIn.loadBehavior & kLoadOnStartup) != 0;
    row.addIn = std::move(addIn);
    rows_.push_back(std::move(row));
    // The constructor appends the item to the list, which gives it the index of the row just
    // added. Sorting the list would break that match.
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::fromStdString(rows_.back().addIn.friendlyName));
    item->setToolTip(0, QString::fromStdString(rows_.back().addIn.progId));
    UpdateRowText(static_cast<int>(rows_.size()) - 1);
  }
  if (rows_.empty()) {
    description_->setPlainText("No add-ins are registered.");
    loaded_->setEnabled(false);
    startup_->setEnabled(false);
  } else {
    list_->setCurrentItem(list_->topLevelItem(0));
  }
  ShowRow();
}

int AddInManagerDialog::Current() const {
  QTreeWidgetItem* item = list_->currentItem();
  return item ? list_->indexOfTopLevelItem(item) : -1;
}

bool AddInManagerDialog::Select(const std::string& progId) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (Lower(rows_[i].addIn.progId) == Lower(progId)) {
      list_->setCurrentItem(list_->topLevelItem(static_cast<int>(i)));
      return true;
    }
  }
  return false;
}

void AddInManagerDialog::ShowRow() {
  const int row = Current();
  if (row < 0) return;
  const Row& r = rows_[static_cast<size_t>(row)];
  // Without the blockers, the first setChecked could call ChoiceChanged while the other box still
  // shows the previous row. Going from a row with only start-up ticked to one with only loaded
  // ticked, the new row would take over the old start-up tick.
  const QSignalBlocker blockLoaded(loaded_);
  const QSignalBlocker blockStartup(startup_);
  loaded_->setChecked(r.wantLoaded);
  startup_->setChecked(r.wantStartup);
  description_->setPlainText(QString::fromStdString(r.addIn.description));
  const std::string why = connections_.LastError(r.addIn.progId);
  status_->setText(why.empty() ? QString() : QString("Could not be loaded: %1").arg(QString::fromStdString(why)));
}

void AddInManagerDialog::ChoiceChanged() {
  const int row = Current();
  if (row < 0) return;
  Row& r = rows_[static_cast<size_t>(row)];
  r.wantLoaded = loaded_->isChecked();
  r.wantStartup = startup_->isChecked();
  UpdateRowText(row);
}

void AddInManagerDialog::UpdateRowText(int row) {
  const Row& r = rows_[static_cast<size_t>(row)];
  list_->topLevelItem(row)->setText(1, BehaviourText(r.wantLoaded, r.wantStartup));
}

void AddInManagerDialog::Apply() {
  bool changed = false;
  for (Row& r : rows_) {
    const bool startup = (r.addIn.loadBehavior & kLoadOnStartup) != 0;
    if (r.wantStartup != startup) {
      // Changes one bit and keeps the others, so a behaviour of 0 turns into kLoadOnStartup and
      // back to 0. After a failed write the row keeps the old value.
      const std::uint32_t behaviour =
          r.wantStartup ? (r.addIn.loadBehavior | kLoadOnStartup) : (r.addIn.loadBehavior & ~kLoadOnStartup);
      std::string error;
      if (WriteLoadBehavior(r.addIn.progId, behaviour, error)) {
        r.addIn.loadBehavior = behaviour;
      } else {
        prompts_.Warn(error);
      }
    }
    // Asked anew, since an add-in may have been connected or disconnected after the list was
    // filled, also by a handler called in an earlier round.
    const bool loaded = connections_.IsConnected(r.addIn.progId);
    if (r.wantLoaded && !loaded) {
      connections_.Connect(r.addIn.progId, AddInDesignerObjects::ext_cm_AfterStartup);
    } else if (!r.wantLoaded && loaded) {
      connections_.Disconnect(r.addIn.progId, AddInDesignerObjects::ext_dm_UserClosed);
    }
    // The outcome counts, not the wish: when Connect cannot load the add-in, loaded and now are
    // both false, so nothing has changed and the row goes back to unloaded.
    const bool now = connections_.IsConnected(r.addIn.progId);
    changed |= now != loaded;
    r.loaded = now;
    r.wantLoaded = now;
  }
  // Sent once after the loop, so the add-ins hear of the final set, and not at all when just
  // start-up choices changed.
  if (changed) connections_.NotifyAddInsUpdate();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) UpdateRowText(i);
  ShowRow();
}

void AddInManagerDialog::accept() {
  Apply();
  QDialog::accept();
}

}  // namespace vbhost
