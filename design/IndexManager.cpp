/*
 * Drives the index list window over a TIndexTable. ReadIndexDefinitions fills one row per index
 * with its name, a description and its unique state, and the toolbar actions open a
 * TIndexDefinition dialog, delete an index or rebuild one through the table. Long operations run
 * inside two scoped helpers: DisabledForm, which blocks the window, and ProgressScope, which sends
 * the table's progress callbacks to the progress bar; both undo themselves on every exit,
 * exceptions included. Editing is a deletion under the table's total lock followed by a fresh
 * create, and the list is re-read after each create or delete so that it matches the table.
 */
#include "design/IndexManager.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "components/Format.h"
#include "components/TextConversions.h"
#include "design/IndexDefinition.h"
#include "design/IndexTable.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"

namespace vdb {
namespace {

// Disables a form for its lifetime.
class DisabledForm {
 public:
  // The destructor re-enables the form, so a caller that throws or returns early cannot leave the
  // window disabled.
  explicit DisabledForm(QWidget* form) : form_(form) { form_->setEnabled(false); }
  ~DisabledForm() { form_->setEnabled(true); }
  DisabledForm(const DisabledForm&) = delete;
  DisabledForm& operator=(const DisabledForm&) = delete;

 private:
  QWidget* form_;
};

// Points the table's progress handler at the manager for its lifetime.
class ProgressScope {
 public:
  // The lambda holds the manager by reference, so the scope must end before the manager does; the
  // previous handler is kept and reinstalled by the destructor, which lets scopes nest.
  ProgressScope(TIndexTable& table, TIndexManagerFrm& manager)
      : table_(table),
        previous_(table.SetProgressHandler(
            [&manager](int percent, bool& cancel) { manager.SetProgress(percent, cancel); })) {}
  ~ProgressScope() { table_.SetProgressHandler(std::move(previous_)); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  TIndexTable& table_;
  TIndexTable::ProgressHandler previous_;
};

// Deletes an index under the table's total lock, released also when the
// deletion fails; false (and the message) when it failed.
bool DeleteLocked(TIndexTable& table, const std::string& name, DialogService& dialogs,
                  QWidget* parent) {
  try {
    table.LockTableTotal();
    // The guard is declared only after the lock succeeds, so a failing LockTableTotal goes to the
    // catch without an unlock; once declared, its destructor releases the lock before the catch
    // block shows the message.
    struct Unlock {
      TIndexTable& t;
      // Exceptions are swallowed here because one leaving a destructor while a failed DeleteIndex
      // is unwinding would terminate the program.
      ~Unlock() {
        try {
          t.UnlockTableTotal();
        } catch (...) {
          // Releasing failed: the deletion's own result is what counts.
        }
      }
    } unlock{table};
    table.DeleteIndex(name);
    return true;
  } catch (...) {
    dialogs.ShowMessage(parent, Format("Cannot delete index: %s", {name}));
    return false;
  }
}

}  // namespace

bool TIndexManagerFrm::IsUserIndex(const std::string& name) {
  // The name is lower-cased first, so "Orders.IND" counts as the user's; the text may sit anywhere
  // in the name.
  return LowerCase(name).find(".ind") != std::string::npos;
}

TIndexManagerFrm::TIndexManagerFrm(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "IndexManagerFrm") {
  SetCaption("Index Management");
  resize(500, 320);
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar"));
  // Shared by the actions that work on the selected row; it is true while the list has a current
  // item.
  auto focused = [this] { return indexListView_->currentItem() != nullptr; };
  toolbar->addAction(MakeAction("NewAction", "&New ...", [this] { NewClick(); }));
  toolbar->addAction(MakeAction("EditAction", "Edit ...", [this] { EditClick(); }, focused));
  toolbar->addAction(MakeAction("RepairAction", "&Repair", [this] { RepairClick(); }, focused));
  toolbar->addAction(MakeAction("RepairAllAction", "Repair &all", [this] { RepairAllClick(); }));
  toolbar->addAction(MakeAction("DeleteAction", "Delete", [this] { DeleteClick(); }, focused));
  toolbar->addAction(MakeAction("HelpAction", "&Help", [this] { HelpClick(); }));

  indexListView_ = new QTreeWidget(this);
  indexListView_->setObjectName(QStringLiteral("IndexListView"));
  indexListView_->setRootIsDecorated(false);
  indexListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  indexListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  indexListView_->setHeaderLabels({ToQt("Name"), ToQt("Description"), ToQt("State")});
  indexListView_->setColumnWidth(0, 150);
  indexListView_->setColumnWidth(1, 264);
  indexListView_->setColumnWidth(2, 50);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("IndexStatusBar"));
  status->setSizeGripEnabled(false);
  statusPanel_ = new QLabel(status);
  statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
  statusPanel_->setFixedWidth(150);
  indexProgressBar_ = new QProgressBar(status);
  indexProgressBar_->setObjectName(QStringLiteral("IndexProgressBar"));
  indexProgressBar_->setRange(0, 100);
  indexProgressBar_->setValue(0);
  status->addWidget(statusPanel_);
  // The progress bar takes the stretch, so it fills whatever width the fixed 150-pixel name panel
  // leaves.
  status->addWidget(indexProgressBar_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toolbar);
  layout->addWidget(indexListView_, 1);
  layout->addWidget(status);

  // Each change of selection refreshes the name panel and the progress bar through
  // UpdateStatusBar.
  On(indexListView_, &QTreeWidget::currentItemChanged, [this] { UpdateStatusBar(); });
}

void TIndexManagerFrm::showEvent(QShowEvent* event) {
  Form::showEvent(event);
  indexListView_->setFocus();
}

void TIndexManagerFrm::SetTable(TIndexTable* table) {
  table_ = table;
  Guarded([this] { ReadIndexDefinitions(); });
}

void TIndexManagerFrm::ReadIndexDefinitions() {
  // The list is cleared before the table check, so with no table, including after
  // SetTable(nullptr), it shows empty.
  indexListView_->clear();
  if (!table_) return;
  IndexDefs& defs = table_->GetIndexDefs();
  // Re-reads the definitions from the table, so indexes that were just added or deleted appear.
  defs.Update();
  for (int i = 0; i < defs.Count(); ++i) {
    IndexDef* def = defs.Items(i);
    std::string description;
    // Expression indexes show their expression. Column indexes show each column joined by "; ",
    // prefixed with '-' when DescFields contains its name: Fields "Name;City" with DescFields
    // "City" gives "Name; -City".
    if (def->Options() & kIndexExpression) {
      description = def->Expression();
    } else {
      for (const std::string& column : SplitIndexFields(def->Fields())) {
        if (!description.empty()) description += "; ";
        if (def->DescFields().find(column) != std::string::npos) description += "-";
        description += column;
      }
    }
    auto* row = new QTreeWidgetItem(indexListView_);
    row->setText(0, ToQt(def->Name()));
    row->setText(1, ToQt(description));
    row->setText(2, (def->Options() & kIndexUnique) ? QStringLiteral("unique") : QString());
  }
  // Making the first row current emits currentItemChanged, which updates the status bar; the
  // explicit call below covers an empty list.
  if (indexListView_->topLevelItemCount() > 0) {
    indexListView_->setCurrentItem(indexListView_->topLevelItem(0));
    indexListView_->setFocus();
  }
  UpdateStatusBar();
}

std::string TIndexManagerFrm::FocusedName() const {
  QTreeWidgetItem* row = indexListView_->currentItem();
  return row ? FromQt(row->text(0)) : std::string();
}

void TIndexManagerFrm::UpdateStatusBar() {
  if (QTreeWidgetItem* row = indexListView_->currentItem()) {
    statusPanel_->setText(row->text(0));
    // A new selection restarts the bar at 0; with no selection the bar keeps its last value.
    indexProgressBar_->setValue(0);
  } else {
    statusPanel_->clear();
  }
}

void TIndexManagerFrm::SetProgress(int percent, bool&) {
  // The value is clamped into the bar's range, so 130 shows as 100 and -5 as 0. The cancel flag is
  // not touched here.
  indexProgressBar_->setValue(std::clamp(percent, 0, 100));
}

void TIndexManagerFrm::CreateIndex(TIndexDefinition& dialog, const std::string& name) {
  {
    // The scope ends with the inner block and reinstalls the table's previous handler before the
    // list is re-read.
    ProgressScope progress(*table_, *this);
    statusPanel_->setText(ToQt(name));
    try {
      // A column index passes the full column list (mode 0) and the descending subset (mode 1)
      // separately; an expression index passes its expression with kIndexExpression and an empty
      // descending list.
      IndexOptions options = dialog.Unique() ? kIndexUnique : 0;
      if (dialog.IsCalculatedIndex())
        table_->AddIndex(name, dialog.GetCalcIndexDescription(), options | kIndexExpression, "");
      else
        table_->AddIndex(name, dialog.GetIndexFields(0), options, dialog.GetIndexFields(1));
    } catch (...) {
      // The failure is reported but not rethrown, so the list below is still refreshed.
      Dialogs().ShowMessage(this, ExceptionMessage(std::current_exception()));
    }
  }
  ReadIndexDefinitions();
}

void TIndexManagerFrm::NewClick() {
  if (!table_) return;
  // The window stays disabled while the modal dialog is open and while the index is built; the
  // dialog is owned here and freed on return.
  DisabledForm disabled(this);
  auto dialog = std::make_unique<TIndexDefinition>(this, Dialogs());
  dialog->SetTable(table_);
  // The name comes from the dialog, which sets it when OK is pressed.
  if (dialog->ShowModal() == ModalResult::Ok) CreateIndex(*dialog, dialog->IndexName());
}

void TIndexManagerFrm::EditClick() {
  if (!table_ || !indexListView_->currentItem()) return;
  const std::string name = FocusedName();
  // Automatic indexes are refused before any dialog opens.
  if (!IsUserIndex(name)) {
    Dialogs().ShowMessage(this, "Automatic index cannot be modified");
    return;
  }
  DisabledForm disabled(this);
  auto dialog = std::make_unique<TIndexDefinition>(this, Dialogs());
  dialog->SetTable(table_);
  dialog->ModifyIndex(name);
  // Cancel or an unchanged definition leaves the index as it is. A failed deletion stops before
  // the create, so the old index remains.
  if (dialog->ShowModal() != ModalResult::Ok || !dialog->CheckIndexDefinitionModified()) return;
  if (!DeleteLocked(*table_, name, Dialogs(), this)) return;
  CreateIndex(*dialog, dialog->IndexName());
}

void TIndexManagerFrm::DeleteClick() {
  if (!table_ || !indexListView_->currentItem()) return;
  const std::string name = FocusedName();
  if (!IsUserIndex(name)) {
    Dialogs().ShowMessage(this, "To delete this automatic index you have to restructure the table");
    return;
  }
  DisabledForm disabled(this);
  if (!Dialogs().AskOkCancel(this, Format("You are going to delete index: %s\r\nAre you sure?", {name}),
                             BoxKind::Information, PresetAnswer::No))
    return;
  // The list is re-read whether or not the deletion succeeded; DeleteLocked has already reported
  // any failure.
  DeleteLocked(*table_, name, Dialogs(), this);
  ReadIndexDefinitions();
}

void TIndexManagerFrm::RepairIndex(QTreeWidgetItem* item) {
  if (!table_ || !item) return;
  const std::string name = FromQt(item->text(0));
  DisabledForm disabled(this);
  ProgressScope progress(*table_, *this);
  statusPanel_->setText(ToQt(name));
  // The list is repainted now so that the name and list show before the rebuild runs.
  indexListView_->repaint();
  try {
    // The list is not re-read afterwards; a failure is reported and the row keeps its entry.
    table_->UpdateIndex(name);
  } catch (...) {
    Dialogs().ShowMessage(this, Format("Cannot refresh index: %s", {name}));
  }
}

void TIndexManagerFrm::RepairClick() { RepairIndex(indexListView_->currentItem()); }

void TIndexManagerFrm::RepairAllClick() {
  for (int i = 0; i < indexListView_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = indexListView_->topLevelItem(i);
    // Making each row current shows its name and, through UpdateStatusBar, restarts the bar at 0.
    // A failed rebuild is reported and the loop goes on with the next row.
    indexListView_->setCurrentItem(row);
    RepairIndex(row);
  }
  statusPanel_->setText(ToQt("Ready"));
  indexProgressBar_->setValue(0);
}

void TIndexManagerFrm::HelpClick() { Dialogs().ShowMessage(this, "Coming soon..."); }

}  // namespace vdb
