/*
 * Runs the table design dialog: a column list on the left, a sheet of column or table properties
 * on the right, and OK writes the result. The constructor copies the component's settings into
 * properties_ and its column definitions into the never-opened work_ table, fills the list, and
 * records startState_ so Modified() and reject() can tell whether anything changed. Toolbar
 * actions change only the work definitions and the list, keeping row i on work column i. OK runs
 * Execute, which checks the columns, shows the change list from ShowDifferences, then calls
 * WriteTable inside a try that puts the component's definitions back when the engine refuses.
 */
#include "design/TableDesigner.h"

#include "components/FilePaths.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbErrors.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbProcs.h"
#include "design/ColumnPropertyEditor.h"
#include "design/TablePropertyEditor.h"
#include "design/TableStructureDifference.h"
#include "design/windows/WidgetText.h"

namespace vdb {
namespace {

// Index of the Columns tab in pageControl_; the Table tab follows at 1.
constexpr int kColumnsSheet = 0;

// The engine's result codes the designer explains.
constexpr int16_t kCannotOpenTable = -1;
constexpr int16_t kInvalidIndexDefinition = -18;
// The size of a string column made by Add, in characters.
constexpr int kNewStringColumnSize = 20;

// A set of column definitions of no data set: the old definitions the
// changes are listed against, and the backup of the component's.
struct DetachedDefs {
  // Declared first so it is built before defs, which keeps a pointer to it, and destroyed after
  // it.
  FieldDefs base{nullptr};
  TVdbFieldDefs defs{nullptr, &base};
};

// Empties both the definitions and the base set they refer to, so neither keeps stale columns.
void ClearDefs(TVdbFieldDefs& defs) {
  defs.Clear();
  defs.BaseFieldDefs()->Clear();
}

// The difference line of VdbCompareFieldDefs' result; nullptr for none.
const char* DifferenceFormat(int code) {
  // Maps a VdbCompareFieldDefs code to a line that takes the column number and old name; any other
  // code adds no line to the change list.
  switch (code) {
    case 1: return "%3d\t%s\textended.";
    case -1: return "%3d\t%s\ttruncated.";
    case -2: return "%3d\t%s\tdifferent data type.";
    case -3: return "%3d\t%s\tNullable property altered.";
    case -4: return "%3d\t%s\tConnection altered.";
    case -5: return "%3d\t%s\tSelection altered.";
    case -6: return "%3d\t%s\trenamed.";
    case -7: return "%3d\t%s\tIndication of the Record ID altered.";
    case -8: return "%3d\t%s\tUnique property of the Record ID altered.";
    default: return nullptr;
  }
}

// Disables the form and its OK and Cancel buttons for its lifetime.
class DisabledWhileWriting {
 public:
  // Each widget is disabled at once and enabled again when the object leaves scope, whether
  // Execute returns or the write throws.
  DisabledWhileWriting(std::initializer_list<QWidget*> widgets) : widgets_(widgets) {
    for (QWidget* w : widgets_) w->setEnabled(false);
  }
  ~DisabledWhileWriting() {
    for (QWidget* w : widgets_) w->setEnabled(true);
  }
  DisabledWhileWriting(const DisabledWhileWriting&) = delete;
  DisabledWhileWriting& operator=(const DisabledWhileWriting&) = delete;

 private:
  std::vector<QWidget*> widgets_;
};

}  // namespace

TVdbTableDesigner::TVdbTableDesigner(QWidget* parent, DialogService& dialogs, TVdbTable* table)
    : Form(parent, dialogs, "VdbTableDesigner"), table_(table) {
  SetCaption("VireoDB Table Designer");
  resize(720, 440);

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar"));
  toolbar->addAction(MakeAction("AddAction", "&Add", [this] { AddClick(); }));
  toolbar->addAction(MakeAction("DeleteAction", "&Delete", [this] { DeleteClick(); }));
  toolbar->addAction(MakeAction("UpAction", "&Up", [this] { UpClick(); }));
  toolbar->addAction(MakeAction("DownAction", "&Down", [this] { DownClick(); }));
  MakeAction("HelpAction", "&Help", {});

  columnListView_ = new QTreeWidget(this);
  columnListView_->setObjectName(QStringLiteral("ColumnListView"));
  columnListView_->setRootIsDecorated(false);
  columnListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  columnListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  columnListView_->setHeaderLabels({QString(), ToQt("Column Name"), ToQt("Data Type")});
  columnListView_->setColumnWidth(0, 30);
  columnListView_->setColumnWidth(1, 220);
  columnListView_->setColumnWidth(2, 120);

  pageControl_ = new QTabWidget(this);
  pageControl_->setObjectName(QStringLiteral("PageControl"));
  auto* columnsSheet = new QWidget;
  columnsSheet->setObjectName(QStringLiteral("ColumnsSheet"));
  auto* tableSheet = new QWidget;
  tableSheet->setObjectName(QStringLiteral("TableSheet"));
  pageControl_->addTab(columnsSheet, ToQt("Columns"));
  pageControl_->addTab(tableSheet, ToQt("Table"));

  auto* splitter = new QSplitter(this);
  splitter->setObjectName(QStringLiteral("Splitter"));
  splitter->addWidget(columnListView_);
  splitter->addWidget(pageControl_);
  splitter->setSizes({380, 340});

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("DesignerStatusBar"));
  status->setSizeGripEnabled(false);
  statusPanel_ = new QLabel(ToQt("Alter Structure"), status);
  statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
  statusPanel_->setFixedWidth(150);
  restructureProgressBar_ = new QProgressBar(status);
  restructureProgressBar_->setObjectName(QStringLiteral("RestructureProgressBar"));
  restructureProgressBar_->setRange(0, 100);
  restructureProgressBar_->setValue(0);
  status->addWidget(statusPanel_);
  status->addWidget(restructureProgressBar_, 1);

  okBtn_ = MakeButton("OkBtn", "OK", ModalResult::None, [this] { OkBtnClick(); });
  okBtn_->setDefault(true);
  // Cancel closes as Escape does, asking first when there are changes.
  cancelBtn_ = MakeButton("CancelBtn", "Cancel", ModalResult::None, [this] { reject(); });
  QHBoxLayout* buttons = RightAlignedRow({okBtn_, cancelBtn_});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toolbar);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);
  layout->addWidget(status);

  // The table-level settings, copied from the component.
  const std::string directory = table_->GetDirectory();
  // A relative table name is joined to the component's directory; with no directory the name is
  // used as it stands.
  properties_.SetPath(directory.empty() ? table_->TableName()
                                        : ExpandRelativePath(directory, table_->TableName()));
  properties_.SetPassword(table_->Password);
  properties_.SetKey(static_cast<uint32_t>(table_->Key));
  // A level of 0 or below is read as 3; SetTableLevel accepts only 1 to 3.
  properties_.SetTableLevel(table_->TableLevel() <= 0 ? 3 : table_->TableLevel());
  properties_.SetLangDriver(table_->LangDriver);

  // The embedded editors fill their sheets.
  columnPropertyEditor_ = new TColumnPropertyEditor(columnsSheet, dialogs);
  // The column editor edits the work definitions directly, so every change is already in work_ and
  // ChangeValue only has to refresh the row.
  columnPropertyEditor_->SetCollection(&work_.FieldDefsVdb());
  columnPropertyEditor_->OnChangeValue = [this](TColumnPropertyEditor&) {
    ColumnPropertyEditorChangeValue();
  };
  columnPropertyEditor_->OnGetDefaultIndication = [this](TColumnPropertyEditor&,
                                                         std::string& indication) {
    indication = GetDefaultIndication();
  };
  (new QVBoxLayout(columnsSheet))->addWidget(columnPropertyEditor_);
  tablePropertyEditor_ = new TTablePropertyEditor(tableSheet, dialogs);
  tablePropertyEditor_->SetTableProperties(&properties_);
  (new QVBoxLayout(tableSheet))->addWidget(tablePropertyEditor_);

  // A closed component that has not read its columns yet reads them from
  // its file: a restructure against an empty list would drop every column
  // and its data.
  if (!table_->Active() && table_->FieldDefsVdb().Count() == 0 && table_->Exists())
    table_->GetFieldDefs().Update();
  work_.SetFieldDefsVdb(table_->FieldDefsVdb());
  // The counter starts at the number of loaded columns, so the first Add on a three-column table
  // produces Column4.
  columnCounter_ = WorkFieldDefs().Count();
  On(columnListView_, &QTreeWidget::currentItemChanged, [this] { ColumnListViewSelectItem(); });
  AdjustListView();
  if (columnListView_->topLevelItemCount() > 0) SelectRow(0);
  pageControl_->setCurrentIndex(kColumnsSheet);
  // Taken after every setup step, so an unedited dialog compares equal and Cancel closes without
  // asking.
  startState_ = WorkState();
}

TVdbTableDesigner::~TVdbTableDesigner() {
  // The editors refer to the working definitions and the properties, which
  // go before the Qt children would.
  delete columnPropertyEditor_;
  delete tablePropertyEditor_;
}

void TVdbTableDesigner::SetNewTable(bool value) {
  newTable_ = value;
  if (!newTable_) return;
  // The editor lets go of its definition before the definitions are cleared, so it never points at
  // a removed column.
  columnPropertyEditor_->SetFieldDef(nullptr);
  ClearDefs(table_->FieldDefsVdb());
  ClearDefs(WorkFieldDefs());
  columnListView_->clear();
  columnCounter_ = 0;
  // Taken again so an empty new design counts as unmodified until something is added.
  startState_ = WorkState();
}

std::string TVdbTableDesigner::WorkState() {
  // Fields end with a unit separator, columns and the settings with a record
  // separator, so no two states run into the same text.
  std::string state;
  // Covers each column's name, type, size, precision, required flag, specification and engine
  // number, then the level, password, key and language driver; the path is not part of it.
  auto add = [&state](const std::string& value) { state += value + '\x1f'; };
  for (int i = 0; i < WorkFieldDefs().Count(); ++i) {
    TVdbFieldDef* def = WorkFieldDefs().Items(i);
    add(def->Name());
    add(IntToStr(static_cast<int>(def->DataTypeVdb())));
    add(IntToStr(def->Size()));
    add(IntToStr(def->Precision()));
    add(def->Required() ? "1" : "0");
    add(def->Specification());
    add(IntToStr(def->EngineFieldNo()));
    state += '\x1e';
  }
  add(IntToStr(properties_.TableLevel()));
  add(properties_.Password());
  add(std::to_string(properties_.Key()));
  add(properties_.LangDriver());
  return state;
}

void TVdbTableDesigner::reject() {
  // Only Yes closes a modified dialog; No, the preset answer, returns and keeps the edits.
  if (Modified() &&
      !Dialogs().AskYesNo(this,
                          "You are going to discard your changes to the table structure. Are You "
                          "sure?",
                          BoxKind::Confirmation, PresetAnswer::No))
    return;
  Form::reject();
}

// ---------------------------------------------------------------------------
// The list and the columns.

void TVdbTableDesigner::FillRow(QTreeWidgetItem* row, int index) {
  TVdbFieldDef* def = WorkFieldDefs().Items(index);
  // Column 0 shows the 1-based position, so work column 0 appears as 1.
  row->setText(0, QString::number(index + 1));
  row->setText(1, ToQt(def->Name()));
  row->setText(2, ToQt(GetDataTypeName(def->DataTypeVdb())));
}

QTreeWidgetItem* TVdbTableDesigner::AppendRow(TVdbFieldDef& def) {
  auto* row = new QTreeWidgetItem(columnListView_);
  // The row goes at the end; callers append only the last work column, or all columns in order,
  // which keeps row i on work column i.
  FillRow(row, def.Index());
  return row;
}

void TVdbTableDesigner::SelectRow(int index) {
  // An index outside the list has no row and selects nothing.
  if (QTreeWidgetItem* row = columnListView_->topLevelItem(index)) {
    columnListView_->setCurrentItem(row);
    row->setSelected(true);
  }
}

void TVdbTableDesigner::AdjustListView() {
  // Rebuilds every row instead of moving items, after a reorder has changed the work column order.
  columnListView_->clear();
  for (int i = 0; i < WorkFieldDefs().Count(); ++i) AppendRow(*WorkFieldDefs().Items(i));
  RenumberColumns();
}

void TVdbTableDesigner::RenumberColumns() {
  for (int i = 0; i < columnListView_->topLevelItemCount(); ++i)
    columnListView_->topLevelItem(i)->setText(0, QString::number(i + 1));
}

TVdbFieldDef* TVdbTableDesigner::GetFieldDef(QTreeWidgetItem* item) {
  // Rows and work columns are in the same order; finding the column by its
  // position (not its name) keeps two columns of one name apart.
  const int index = item ? columnListView_->indexOfTopLevelItem(item) : -1;
  if (index < 0 || index >= WorkFieldDefs().Count()) return nullptr;
  return WorkFieldDefs().Items(index);
}

void TVdbTableDesigner::UpdateColumnDefEditor() {
  // With no current row the editor gets nullptr and shows no column.
  columnPropertyEditor_->SetFieldDef(GetFieldDef(columnListView_->currentItem()));
}

void TVdbTableDesigner::ColumnListViewSelectItem() {
  // A change to no current item, as when the list is cleared, leaves the editor as it is.
  if (columnListView_->currentItem()) UpdateColumnDefEditor();
}

void TVdbTableDesigner::ColumnPropertyEditorChangeValue() {
  TVdbFieldDef* def = columnPropertyEditor_->FieldDef();
  if (!def) return;
  // The row of the edited column (a type change replaced the definition in
  // its place).
  if (QTreeWidgetItem* row = columnListView_->topLevelItem(def->Index())) FillRow(row, def->Index());
}

void TVdbTableDesigner::LeaveEditors() {
  const int sheet = pageControl_->currentIndex();
  // With two tabs, sheet 0 goes to 1 and back to 0; leaving the sheet makes its editor commit a
  // pending value before the caller changes the columns.
  pageControl_->setCurrentIndex((sheet + 1) % pageControl_->count());
  pageControl_->setCurrentIndex(sheet);
}

void TVdbTableDesigner::AddColumn(const std::string& name) {
  // A string column that can be created as it stands: a size of 0 would be
  // refused only when the table is written.
  TVdbFieldDef* def =
      WorkFieldDefs().Add(name, TVdbDataType::dtString, kNewStringColumnSize, false);
  // The counter grows on every Add, named or not, so generated names keep rising after deletes:
  // with Column1 to Column3 and Column2 deleted, the next Add gives Column4.
  ++columnCounter_;
  if (name.empty()) def->SetName("Column" + IntToStr(columnCounter_));
  AppendRow(*def);
  SelectRow(def->Index());
}

void TVdbTableDesigner::AddAutoIncColumn() {
  // Taken before the new column exists, so the auto-increment column never names itself; on an
  // empty list the indication is empty.
  const std::string indication = GetDefaultIndication();
  TVdbFieldDef* def =
      WorkFieldDefs().Add(GetDefaultRecordIdName(), TVdbDataType::dtAutoInc, 0, false);
  def->SetSpecification(indication);
  AppendRow(*def);
  SelectRow(def->Index());
}

void TVdbTableDesigner::ExchangeColumn(int index, int newIndex) {
  // SetIndex moves the column to newIndex; MoveColumn calls it only with neighbouring positions.
  WorkFieldDefs().Items(index)->SetIndex(newIndex);
}

void TVdbTableDesigner::MoveColumn(int delta) {
  QTreeWidgetItem* row = columnListView_->currentItem();
  if (!row) return;
  const int from = columnListView_->indexOfTopLevelItem(row);
  const int to = from + delta;
  // A move past either end of the list does nothing.
  if (from < 0 || to < 0 || to >= columnListView_->topLevelItemCount()) return;
  const int step = delta > 0 ? 1 : -1;
  // Moves one position at a time: Up on row 3 gives delta -1 and to 2, so one ExchangeColumn(3, 2)
  // runs; the rows are then rebuilt and row 2 is selected.
  for (int i = from; i != to; i += step) ExchangeColumn(i, i + step);
  AdjustListView();
  SelectRow(to);
}

void TVdbTableDesigner::AddClick() {
  // Commits any open edit before the list changes under the editor.
  LeaveEditors();
  AddColumn("");
  UpdateColumnDefEditor();
}

void TVdbTableDesigner::DeleteClick() {
  QTreeWidgetItem* row = columnListView_->currentItem();
  TVdbFieldDef* def = GetFieldDef(row);
  if (!def) return;
  const int index = columnListView_->indexOfTopLevelItem(row);
  // The editor drops the definition before it is deleted.
  columnPropertyEditor_->SetFieldDef(nullptr);
  delete def;
  delete row;
  RenumberColumns();
  const int count = columnListView_->topLevelItemCount();
  if (count == 0) {
    columnPropertyEditor_->SetFieldDef(nullptr);
    // An empty list starts generated names again at Column1.
    columnCounter_ = 0;
    return;
  }
  // The row now at the same position keeps the selection, or else the new last row: deleting row 4
  // of 5 leaves 4 rows and selects row 3.
  SelectRow(std::min(index, count - 1));
  UpdateColumnDefEditor();
}

void TVdbTableDesigner::UpClick() {
  LeaveEditors();
  MoveColumn(-1);
}

void TVdbTableDesigner::DownClick() {
  LeaveEditors();
  MoveColumn(1);
}

// ---------------------------------------------------------------------------
// Defaults and checks.

std::string TVdbTableDesigner::GetDefaultRecordIdName() {
  // Tries RecordId, then RecordId1, RecordId2 and so on; with RecordId and recordid1 taken,
  // SameText matches both regardless of case and RecordId2 is returned.
  std::string candidate = "RecordId";
  for (int n = 1;; ++n) {
    bool taken = false;
    for (int i = 0; i < WorkFieldDefs().Count() && !taken; ++i)
      taken = SameText(WorkFieldDefs().Items(i)->Name(), candidate);
    if (!taken) return candidate;
    candidate = "RecordId" + IntToStr(n);
  }
}

std::string TVdbTableDesigner::GetDefaultIndication() {
  using enum TVdbDataType;
  for (int i = 0; i < WorkFieldDefs().Count(); ++i) {
    TVdbFieldDef* def = WorkFieldDefs().Items(i);
    const TVdbDataType type = def->DataTypeVdb();
    // Relation, memo and blob columns are passed over; an empty list, or one holding only those
    // types, gives an empty indication.
    if (type != dtRelation && type != dtMemo && type != dtBlob) return def->Name();
  }
  return "";
}

bool TVdbTableDesigner::CheckFieldDef(TVdbFieldDef& def) {
  const TVdbDataType type = def.DataTypeVdb();
  // Only link and relation columns are checked, and each needs a non-empty specification.
  return !((type == TVdbDataType::dtLink || type == TVdbDataType::dtRelation) &&
           def.Specification().empty());
}

bool TVdbTableDesigner::CheckLinkFields() {
  for (int i = 0; i < WorkFieldDefs().Count(); ++i)
    if (!CheckFieldDef(*WorkFieldDefs().Items(i))) return false;
  return true;
}

bool TVdbTableDesigner::CheckAutoIncColumn() {
  for (int i = 0; i < WorkFieldDefs().Count(); ++i)
    if (WorkFieldDefs().Items(i)->DataTypeVdb() == TVdbDataType::dtAutoInc) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Writing the table.

bool TVdbTableDesigner::ShowDifferences(TVdbFieldDefs& oldDefs) {
  // With no component there is nothing to compare, which counts as accepted.
  if (!table_) return true;
  TTableStructureDifferenceDlg dialog(this, Dialogs());
  dialog.ClearChanges();
  TVdbFieldDefs& work = WorkFieldDefs();
  for (int i = 0; i < oldDefs.Count(); ++i) {
    TVdbFieldDef* old = oldDefs.Items(i);
    // Old column i has engine number i + 1; the work column carrying that number is its successor,
    // wherever it now stands.
    const int n = i + 1;
    TVdbFieldDef* now = nullptr;
    for (int j = 0; j < work.Count() && !now; ++j)
      if (work.Items(j)->EngineFieldNo() == n) now = work.Items(j);
    // No work column carries the number, so the column was deleted.
    if (!now) {
      dialog.AddChange(Format("%3d\t%s\tdeleted.", {n, old->Name()}));
      continue;
    }
    if (const char* line = DifferenceFormat(VdbCompareFieldDefs(*old, *now)))
      dialog.AddChange(Format(line, {n, old->Name()}));
  }
  // Engine number 0 marks a column added in this dialog.
  for (int j = 0; j < work.Count(); ++j)
    if (work.Items(j)->EngineFieldNo() == 0)
      dialog.AddChange(Format("\t%s\tnew.", {work.Items(j)->Name()}));
  if (table_->TableLevel() != properties_.TableLevel())
    dialog.AddChange(Format("%3d\tFile version of table changed.", {dialog.ChangeCount() + 1}));
  if (!SameText(table_->Password, properties_.Password()))
    dialog.AddChange(Format("%3d\tPassword changed.", {dialog.ChangeCount() + 1}));
  if (static_cast<uint32_t>(table_->Key) != properties_.Key())
    dialog.AddChange(Format("%3d\tEncryption key changed.", {dialog.ChangeCount() + 1}));
  // An unchanged structure still rewrites the table, which the dialog explains instead of showing
  // an empty list.
  if (dialog.ChangeCount() == 0) {
    dialog.AddChange("No changes to table structure");
    dialog.AddChange("Table and indexes will only be reorganized.");
  }
  // Only OK on the change list lets Execute go on.
  return dialog.ShowModal() == ModalResult::Ok;
}

void TVdbTableDesigner::SetProgress(int percent, bool&) {
  // The form is disabled meanwhile: only paint and timer events matter.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The engine reports a uint8_t, which can exceed 100; the bar is held to 0..100, so 150 shows as
  // 100.
  restructureProgressBar_->setValue(std::clamp(percent, 0, 100));
}

void TVdbTableDesigner::WriteTable() {
  // A new table counts as active so it is never closed after creation.
  bool wasActive = true;
  if (newTable_) {
    ClearDefs(table_->FieldDefsVdb());
  } else {
    wasActive = table_->Active();
    table_->Open();
  }
  table_->SetTableLevel(properties_.TableLevel());
  table_->Password = properties_.Password();
  table_->Key = static_cast<int32_t>(properties_.Key());
  table_->LangDriver = properties_.LangDriver();
  // Settings and definitions go into the component before it creates or alters the table.
  table_->SetFieldDefsVdb(WorkFieldDefs());
  if (newTable_) {
    // The user agreed to replace a table at the name: it goes first, with
    // all of its files, as table creation replaces nothing.
    if (table_->Exists()) table_->DeleteTable();
    table_->CreateTable();
    return;
  }
  // The previous progress handler comes back and the component is closed
  // again when it was closed before, also when restructuring fails.
  TVdbProgressEvent previous = std::move(table_->OnProgress);
  // Progress goes to the dialog's bar only while AlterTable runs; creating a new table shows none.
  table_->OnProgress = [this](Component*, uint8_t percent, bool& stop) { SetProgress(percent, stop); };
  statusPanel_->setText(ToQt("Restructuring"));
  try {
    table_->AlterTable();
  } catch (...) {
    table_->OnProgress = std::move(previous);
    if (!wasActive) {
      try {
        table_->Close();
      } catch (...) {
        // The restructure's failure is the one to report.
      }
    }
    // The original error is rethrown after the handler and the closed state are restored, so
    // Execute can put the definitions back and report it.
    throw;
  }
  table_->OnProgress = std::move(previous);
  if (!wasActive) table_->Close();
}

bool TVdbTableDesigner::Execute() {
  // With no columns nothing is written and the dialog may close.
  if (WorkFieldDefs().Count() == 0) return true;
  if (!CheckLinkFields()) {
    Dialogs().ShowMessage(this, "Must define table name for linked table.");
    return false;
  }
  if (newTable_ && !CheckAutoIncColumn() &&
      Dialogs().AskYesNo(this,
                         "A table without an auto increment field cannot use the automatic linking "
                         "features of VireoDB and cannot be connected to another table by link or "
                         "relation field. Add auto increment column?")) {
    AddAutoIncColumn();
    // Returns false so the user sees the added column and presses OK again; answering No goes on
    // without one.
    return false;
  }
  {
    // The old definitions live only for the change list; for a new table they stay empty, so every
    // column is listed as new.
    DetachedDefs old;
    if (!newTable_) old.defs.Assign(table_->FieldDefsVdb());
    // Declining the change list keeps the dialog open with the edits.
    if (!ShowDifferences(old.defs)) return false;
  }
  DetachedDefs backup;
  // A copy of the component's current definitions, put back if the write is refused.
  backup.defs.Assign(table_->FieldDefsVdb());
  // The form and its buttons stay disabled for the rest of the function, error messages included.
  DisabledWhileWriting disabled{this, okBtn_, cancelBtn_};
  try {
    WriteTable();
    // Written() reports this after the dialog has closed.
    written_ = true;
    return true;
  } catch (const EVireoDBError& e) {
    // Only the table file's creation or restructure refuses the record id's
    // indication, and a refused creation leaves no file behind: the same
    // code from a later step (an index of the component's index
    // definitions) is told with its own message.
    const bool indicationRefused =
        e.ErrorCode() == kInvalidIndexDefinition && !(newTable_ && table_->Exists());
    // The engine refused: the component gets its definitions back.
    if (newTable_)
      ClearDefs(table_->FieldDefsVdb());
    else
      table_->SetFieldDefsVdb(backup.defs);
    // Each says why the table was not written: an error.
    if (e.ErrorCode() == kCannotOpenTable) {
      // The engine could not open the table: its message plus hints about open copies and lock
      // files.
      Dialogs().ShowMessage(
          this,
          std::string(e.what()) +
              " The table might be open within the IDE or there may be old lock files. Old "
              "lock files can be deleted using the command \"Table/Delete lock file\".",
          BoxKind::Error);
    } else if (indicationRefused) {
      Dialogs().ShowMessage(
          this,
          "The property Indication of the dtAutoInc column contains an invalid value.\nPlease "
          "select the dtAutoInc column and replace the value with a valid index definition\nor "
          "choose one column of the table wich covers the most expected sorting order.",
          BoxKind::Error);
      // Selects the auto-increment column so the editor shows its Indication; with several such
      // columns, the last one stays selected.
      for (int i = 0; i < WorkFieldDefs().Count(); ++i)
        if (WorkFieldDefs().Items(i)->DataTypeVdb() == TVdbDataType::dtAutoInc) SelectRow(i);
      // The Columns sheet is shown so the selected column's properties are visible.
      pageControl_->setCurrentIndex(kColumnsSheet);
    } else {
      Dialogs().ShowMessage(this, e.what(), BoxKind::Error);
    }
    return false;
  }
  // Other failures go on to the error box.
}

void TVdbTableDesigner::OkBtnClick() {
  // A false result keeps the dialog open with its edits.
  if (Execute()) Close(ModalResult::Ok);
}

}  // namespace vdb
