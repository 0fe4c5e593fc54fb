/*
 * Runs the dialog that defines or changes one index of a table. Its General page holds the name,
 * type and uniqueness; on its Hierarchical page, table columns move into an ordered list of index
 * fields, each with a direction; its Calculated page holds an expression. SetTable fills the
 * available columns, and ModifyIndex, called after it, loads an existing index and switches to
 * edit mode. entries_ is the single record of the chosen fields, and UpdateDefinitionList redraws
 * the list box from it after each change. UpdateVisibleControls enables OK only for a complete,
 * non-duplicate definition, and callers read the result through GetIndexFields,
 * GetCalcIndexDescription and DialogOptions.
 */
#include "design/IndexDefinition.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbFieldDefs.h"
#include "design/IndexTable.h"
#include "design/windows/WidgetText.h"

namespace vdb {
namespace {

// The longest expression the Calculated page's input accepts.
constexpr int kMaxExpressionLength = 40;

QPushButton* ToolButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  // Without auto-default these buttons do not take over Enter, which stays with the default OK
  // button.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

std::vector<std::string> SplitIndexFields(const std::string& fields) {
  // Semicolons separate the parts when any is present, otherwise commas do. Each part is trimmed,
  // one leading '-' is dropped, and empty parts are skipped. For example, "Name; -Date;" gives
  // Name and Date, and an empty string gives no parts.
  const char separator = fields.find(';') != std::string::npos ? ';' : ',';
  std::vector<std::string> parts;
  size_t start = 0;
  // The test is <= so that the part after the last separator is read as well.
  while (start <= fields.size()) {
    size_t end = fields.find(separator, start);
    if (end == std::string::npos) end = fields.size();
    std::string part = Trim(fields.substr(start, end - start));
    if (!part.empty() && part[0] == '-') part.erase(0, 1);
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

TIndexDefinition::TIndexDefinition(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "IndexDefinition") {
  SetCaption("Define Index");
  resize(460, 340);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl"));

  // General.
  auto* general = new QWidget;
  auto* g = new QVBoxLayout(general);
  g->addWidget(new QLabel(ToQt("Index Name"), general));
  indexNameEdit_ = new QLineEdit(general);
  indexNameEdit_->setObjectName(QStringLiteral("IndexNameEdit"));
  g->addWidget(indexNameEdit_);
  doubleIndLabel_ = new QLabel(ToQt("Index file already exists"), general);
  doubleIndLabel_->setObjectName(QStringLiteral("DoubleIndLabel"));
  doubleIndLabel_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  doubleIndLabel_->hide();
  g->addWidget(doubleIndLabel_);
  g->addWidget(new QLabel(ToQt("Index Type"), general));
  hirarchRBtn_ = new QRadioButton(ToQt("&Hierarchical (Defined by a list of table columns)"), general);
  hirarchRBtn_->setObjectName(QStringLiteral("HirarchRBtn"));
  calcRBtn_ = new QRadioButton(ToQt("&Calculated (Defined by an expression)"), general);
  calcRBtn_->setObjectName(QStringLiteral("CalcRBtn"));
  hirarchRBtn_->setChecked(true);
  g->addWidget(hirarchRBtn_);
  g->addWidget(calcRBtn_);
  uniqueCheckBox_ = new QCheckBox(ToQt("Entries must be unique"), general);
  uniqueCheckBox_->setObjectName(QStringLiteral("UniqueCheckBox"));
  g->addWidget(uniqueCheckBox_);
  g->addStretch();
  pages_->addTab(general, ToQt("General"));

  // Hierarchical.
  auto* hier = new QWidget;
  auto* h = new QGridLayout(hier);
  h->addWidget(new QLabel(ToQt("Available Table Columns"), hier), 0, 0);
  h->addWidget(new QLabel(ToQt("Index Fields"), hier), 0, 2);
  columnsListBox_ = new QListWidget(hier);
  columnsListBox_->setObjectName(QStringLiteral("ColumnsListBox"));
  // The list is sorted, so a column returned from the index list lands in name order rather than
  // at the end.
  columnsListBox_->setSortingEnabled(true);
  definitionListBox_ = new QListWidget(hier);
  definitionListBox_->setObjectName(QStringLiteral("DefinitionListBox"));
  h->addWidget(columnsListBox_, 1, 0);
  h->addWidget(definitionListBox_, 1, 2);
  auto* buttons = new QVBoxLayout;
  QPushButton* insert = ToolButton(hier, "InsertBtn", ">");
  QPushButton* remove = ToolButton(hier, "DeleteBtn", "<");
  QPushButton* removeAll = ToolButton(hier, "DeleteAllBtn", "<<");
  QPushButton* up = ToolButton(hier, "UpBtn", "Up");
  QPushButton* down = ToolButton(hier, "DownBtn", "Down");
  for (QPushButton* b : {insert, remove, removeAll, up, down}) buttons->addWidget(b);
  buttons->addStretch();
  h->addLayout(buttons, 1, 1);
  auto* direction = new QHBoxLayout;
  ascendingRBtn_ = new QRadioButton(ToQt("&Ascending"), hier);
  ascendingRBtn_->setObjectName(QStringLiteral("AscendingRBtn"));
  ascendingRBtn_->setChecked(true);
  descendingRBtn_ = new QRadioButton(ToQt("&Descending"), hier);
  descendingRBtn_->setObjectName(QStringLiteral("DescendingRBtn"));
  // The explicit group makes the two direction buttons exclusive with each other.
  auto* directionGroup = new QButtonGroup(hier);
  directionGroup->addButton(ascendingRBtn_);
  directionGroup->addButton(descendingRBtn_);
  auto* lengthLabel = new QLabel(ToQt("Length"), hier);
  lengthEdit_ = new QSpinBox(hier);
  lengthEdit_->setObjectName(QStringLiteral("LengthEdit"));
  lengthEdit_->setRange(0, 255);
  // The length controls are built but kept hidden. DefinitionSelected still enables the spin box
  // only for string columns, and DirectionClick reads its value.
  lengthLabel->hide();
  lengthEdit_->hide();
  direction->addWidget(ascendingRBtn_);
  direction->addWidget(descendingRBtn_);
  direction->addWidget(lengthLabel);
  direction->addWidget(lengthEdit_);
  h->addLayout(direction, 2, 2);
  pages_->addTab(hier, ToQt("Hierarchical"));

  // Calculated.
  auto* calc = new QWidget;
  auto* c = new QVBoxLayout(calc);
  expressionInfoLabel_ = new QLabel(calc);
  expressionInfoLabel_->setObjectName(QStringLiteral("ExpressionInfoLabel"));
  c->addWidget(expressionInfoLabel_);
  c->addWidget(new QLabel(ToQt("Expression"), calc));
  indexInput_ = new QLineEdit(calc);
  indexInput_->setObjectName(QStringLiteral("IndexInput"));
  indexInput_->setMaxLength(kMaxExpressionLength);
  c->addWidget(indexInput_);
  c->addStretch();
  pages_->addTab(calc, ToQt("Calculated"));

  // Name and uniqueness are copied into members at the moment OK is pressed.
  okBtn_ = MakeButton("OKBtn", "&OK", ModalResult::Ok, [this] {
    indexName_ = FromQt(indexNameEdit_->text());
    unique_ = uniqueCheckBox_->isChecked();
  });
  // Stays disabled until UpdateVisibleControls finds a complete definition.
  okBtn_->setEnabled(false);
  okBtn_->setDefault(true);
  cancelBtn_ = MakeButton("CancelBtn", "&Cancel", ModalResult::Cancel);
  QPushButton* help = MakeButton("HelpBtn", "&Help");
  help->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(okBtn_);
  bottom->addWidget(cancelBtn_);
  bottom->addWidget(help);
  layout->addLayout(bottom);

  // toggled fires on both check and uncheck, so choosing either type button runs TypeChanged.
  On(hirarchRBtn_, &QRadioButton::toggled, [this] { TypeChanged(); });
  On(indexNameEdit_, &QLineEdit::textChanged, [this] { UpdateVisibleControls(); });
  On(indexInput_, &QLineEdit::textChanged, [this] { UpdateVisibleControls(); });
  On(insert, &QPushButton::clicked, [this] { InsertClick(); });
  On(remove, &QPushButton::clicked, [this] { DeleteClick(); });
  On(removeAll, &QPushButton::clicked, [this] { DeleteAllClick(); });
  On(up, &QPushButton::clicked, [this] { MoveClick(-1); });
  On(down, &QPushButton::clicked, [this] { MoveClick(1); });
  On(definitionListBox_, &QListWidget::currentRowChanged, [this] { DefinitionSelected(); });
  On(ascendingRBtn_, &QRadioButton::clicked, [this] { DirectionClick(); });
  On(descendingRBtn_, &QRadioButton::clicked, [this] { DirectionClick(); });
  TypeChanged();
}

void TIndexDefinition::SetTable(TIndexTable* table) {
  table_ = table;
  columnsListBox_->clear();
  if (!table_) return;
  TVdbFieldDefs& defs = table_->FieldDefsVdb();
  for (int i = 0; i < defs.Count(); ++i) {
    TVdbFieldDef* def = defs.Items(i);
    using enum TVdbDataType;
    const TVdbDataType t = def->DataTypeVdb();
    if (t == dtUnknown || t == dtMemo || t == dtBlob || t == dtRelation) continue;
    columnsListBox_->addItem(ToQt(def->Name()));
  }
  // Selects the first column, so the > button has a current item.
  if (!columnsListBox_->currentItem()) SelectFirstAvailable();
}

void TIndexDefinition::showEvent(QShowEvent* event) {
  Form::showEvent(event);
  expressionInfoLabel_->setText(
      ToQt("Enter a VireoDB expression. E.g:\n\rAbs(Debit)\n\rGivenName + \" \" + SurName"));
  pages_->setCurrentIndex(0);
  // In edit mode ModifyIndex disables the name edit, so focus goes to Cancel instead.
  if (indexNameEdit_->isEnabled())
    indexNameEdit_->setFocus();
  else
    cancelBtn_->setFocus();
  TypeChanged();
}

void TIndexDefinition::TypeChanged() {
  // Tab 1 is the Hierarchical page and tab 2 the Calculated page. Only the page of the chosen type
  // is shown, and General always is.
  pages_->setTabVisible(1, hirarchRBtn_->isChecked());
  pages_->setTabVisible(2, calcRBtn_->isChecked());
  UpdateVisibleControls();
}

void TIndexDefinition::UpdateVisibleControls() {
  std::string name = FromQt(indexNameEdit_->text());
  // A name without a dot is checked as an .ind file. For a table file /data/orders and the name
  // ByName, the file tested is /data/ByName.ind.
  if (name.find('.') == std::string::npos) name += ".ind";
  // Editing an existing index never reports that index's own file as a duplicate.
  if (editMode_) {
    doubleIndLabel_->hide();
  } else {
    bool exists = false;
    if (!indexNameEdit_->text().isEmpty() && table_) {
      const std::string file = table_->TableFileName();
      const size_t slash = file.find_last_of('/');
      const std::string dir = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
      exists = QFileInfo::exists(PathToQt(dir + name));
    }
    doubleIndLabel_->setVisible(exists);
  }
  // OK needs a name, no duplicate file, and then an expression or at least one index field,
  // depending on the type.
  bool ok = !indexNameEdit_->text().isEmpty() && doubleIndLabel_->isHidden();
  if (IsCalculatedIndex())
    ok = ok && !indexInput_->text().isEmpty();
  else
    ok = ok && !entries_.empty();
  okBtn_->setEnabled(ok);
}

bool TIndexDefinition::IsCalculatedIndex() const { return calcRBtn_->isChecked(); }

std::string TIndexDefinition::GetCalcIndexDescription() const {
  return IsCalculatedIndex() ? FromQt(indexInput_->text()) : std::string();
}

std::string TIndexDefinition::GetIndexFields(int mode) const {
  std::string fields;
  for (const IndexDescription& e : entries_) {
    // Mode 1 keeps only descending entries; any other mode keeps all of them. Entries are joined
    // with ';', and a non-zero length is appended after ':'. For example, Name ascending plus Date
    // of length 10 descending give "Name;Date:10" for mode 0 and "Date:10" for mode 1.
    if (mode == 1 && e.ascending) continue;
    if (!fields.empty()) fields += ';';
    fields += e.length != 0 ? Format("%s:%d", {e.name, e.length}) : e.name;
  }
  return fields;
}

void TIndexDefinition::AddIndexEntry(const std::string& name) {
  // A new entry starts with no length and ascending, and becomes the current row.
  entries_.push_back({name, 0, true});
  UpdateDefinitionList();
  definitionListBox_->setCurrentRow(static_cast<int>(entries_.size()) - 1);
}

void TIndexDefinition::DeleteIndexEntry(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  entries_.erase(entries_.begin() + index);
  UpdateDefinitionList();
}

void TIndexDefinition::UpdateIndexEntry(int index, int length, bool ascending) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  IndexDescription& e = entries_[static_cast<size_t>(index)];
  // A negative length leaves the stored length as it is.
  if (length >= 0) e.length = length;
  e.ascending = ascending;
}

std::string TIndexDefinition::GetFieldName(int index) const {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return std::string();
  return entries_[static_cast<size_t>(index)].name;
}

int TIndexDefinition::GetFieldLen(const std::string& columnName) const {
  if (!table_) return 0;
  TVdbFieldDef* def = table_->FieldDefsVdb().Find(columnName);
  // Only string columns have a length, which is their declared size; other columns and unknown
  // names give 0.
  if (!def || def->DataTypeVdb() != TVdbDataType::dtString) return 0;
  return def->Size();
}

void TIndexDefinition::UpdateDefinitionList() {
  // The row chosen before the rebuild is kept if it is still in range; otherwise the last row is
  // chosen.
  const int previous = definitionListBox_->currentRow();
  {
    // Signals are blocked while the list is cleared and refilled, so DefinitionSelected runs only
    // once, below, for the final row. The lines read like "1. Name, ascending" or "2. Date:10,
    // descending".
    const QSignalBlocker block(definitionListBox_);
    definitionListBox_->clear();
    int i = 1;
    for (const IndexDescription& e : entries_) {
      std::string line = e.length != 0 ? Format("%d. %s:%d, ", {i, e.name, e.length})
                                       : Format("%d. %s, ", {i, e.name});
      line += e.ascending ? "ascending" : "descending";
      definitionListBox_->addItem(ToQt(line));
      ++i;
    }
    const int count = definitionListBox_->count();
    if (count > 0) definitionListBox_->setCurrentRow(previous >= 0 && previous < count ? previous : count - 1);
  }
  DefinitionSelected();
}

void TIndexDefinition::DefinitionSelected() {
  const int row = definitionListBox_->currentRow();
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  const IndexDescription& e = entries_[static_cast<size_t>(row)];
  // Shows the entry's direction in the radio buttons. setChecked does not emit clicked, so this
  // does not loop back into DirectionClick.
  lengthEdit_->setEnabled(GetFieldLen(e.name) != 0);
  (e.ascending ? ascendingRBtn_ : descendingRBtn_)->setChecked(true);
}

void TIndexDefinition::DirectionClick() {
  const int row = definitionListBox_->currentRow();
  if (row < 0) return;
  // Writes both the spin box length and the chosen direction into the current entry, then redraws
  // the list so its text shows the new direction.
  UpdateIndexEntry(row, lengthEdit_->value(), ascendingRBtn_->isChecked());
  UpdateDefinitionList();
}

void TIndexDefinition::SelectFirstAvailable() {
  if (columnsListBox_->count() > 0) columnsListBox_->setCurrentRow(0);
}

void TIndexDefinition::RemoveAvailable(const std::string& name) {
  for (int i = 0; i < columnsListBox_->count(); ++i) {
    // Only the first item that SameText matches is removed; a name not in the list changes
    // nothing.
    if (SameText(FromQt(columnsListBox_->item(i)->text()), name)) {
      delete columnsListBox_->takeItem(i);
      return;
    }
  }
}

void TIndexDefinition::InsertClick() {
  QListWidgetItem* column = columnsListBox_->currentItem();
  if (!column) return;
  const std::string name = FromQt(column->text());
  AddIndexEntry(name);
  // Once a column is an index field it leaves the available list, so the same column cannot be
  // added twice.
  delete columnsListBox_->takeItem(columnsListBox_->row(column));
  SelectFirstAvailable();
  UpdateVisibleControls();
}

void TIndexDefinition::DeleteClick() {
  const int row = definitionListBox_->currentRow();
  if (row >= 0 && row < static_cast<int>(entries_.size())) {
    // The removed field goes back to the available columns before its entry is erased.
    columnsListBox_->addItem(ToQt(entries_[static_cast<size_t>(row)].name));
    DeleteIndexEntry(row);
  }
  if (!columnsListBox_->currentItem()) SelectFirstAvailable();
  UpdateVisibleControls();
}

void TIndexDefinition::DeleteAllClick() {
  // Entries are taken from the front one at a time, and each is returned to the available columns.
  while (!entries_.empty()) {
    columnsListBox_->addItem(ToQt(entries_.front().name));
    DeleteIndexEntry(0);
  }
  if (!columnsListBox_->currentItem()) SelectFirstAvailable();
  UpdateVisibleControls();
}

void TIndexDefinition::MoveClick(int delta) {
  const int row = definitionListBox_->currentRow();
  const int target = row + delta;
  if (row < 0 || target < 0 || target >= static_cast<int>(entries_.size())) return;
  // The entries swap, and the selection moves to the target without signals; UpdateDefinitionList
  // then keeps that row as its previous one and redraws. For example, Up on row 2 swaps rows 2 and
  // 1 and leaves row 1 selected.
  std::swap(entries_[static_cast<size_t>(row)], entries_[static_cast<size_t>(target)]);
  {
    const QSignalBlocker block(definitionListBox_);
    definitionListBox_->setCurrentRow(target);
  }
  UpdateDefinitionList();
}

void TIndexDefinition::ModifyIndex(const std::string& name) {
  if (!table_) return;
  IndexDef* def = table_->GetIndexDefs().Find(name);
  if (!def) return;
  // Edit mode turns off the duplicate-file check, and the name is fixed because it names the
  // existing index.
  editMode_ = true;
  indexNameEdit_->setText(ToQt(def->Name()));
  indexNameEdit_->setReadOnly(true);
  indexNameEdit_->setEnabled(false);
  uniqueCheckBox_->setChecked((def->Options() & kIndexUnique) != 0);
  if (def->Options() & kIndexExpression) {
    calcRBtn_->setChecked(true);
    indexInput_->setText(ToQt(def->Expression()));
  } else {
    hirarchRBtn_->setChecked(true);
    // Each column of the stored field list becomes an entry, in stored order, marked ascending or
    // descending, and leaves the available list.
    for (const std::string& column : SplitIndexFields(def->Fields())) {
      // A plain substring test: a column named inside a longer descending
      // column's name counts as descending too.
      const bool descending = def->DescFields().find(column) != std::string::npos;
      entries_.push_back({column, 0, !descending});
      RemoveAvailable(column);
    }
    UpdateDefinitionList();
  }
  // The loaded state is recorded in the same form that DialogOptions and GetIndexFields produce,
  // so CheckIndexDefinitionModified compares like with like.
  oldOptions_ = def->Options();
  oldExpression_ = def->Expression();
  oldFields_ = GetIndexFields(0);
  oldDescFields_ = GetIndexFields(1);
  UpdateVisibleControls();
}

IndexOptions TIndexDefinition::DialogOptions() const {
  IndexOptions options = 0;
  // Only the unique and expression flags are derived from the dialog's controls.
  if (uniqueCheckBox_->isChecked()) options |= kIndexUnique;
  if (IsCalculatedIndex()) options |= kIndexExpression;
  return options;
}

bool TIndexDefinition::CheckIndexDefinitionModified() const {
  // A new index always counts as modified. For a calculated index only the expression is compared.
  // For a hierarchical index both the full and the descending field lists are compared, so a
  // reordering or a length or direction change counts as modified.
  if (!editMode_) return true;
  if (DialogOptions() != oldOptions_) return true;
  if (IsCalculatedIndex()) return GetCalcIndexDescription() != oldExpression_;
  return GetIndexFields(0) != oldFields_ || GetIndexFields(1) != oldDescFields_;
}

}  // namespace vdb
