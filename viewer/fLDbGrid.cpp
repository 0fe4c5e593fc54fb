/*
 * Extends the data grid with pick-list cell editors, column widths measured in characters, and
 * field windows opened by a double click. ColumnsBuilt rebuilds pickLists_ from the VireoDB field
 * definitions, and PickListDelegate reads that vector through PickList each time a cell editor
 * opens. SetupColumns and ColumnsBuilt both end in ApplyColumnWidths, which turns each field's
 * DisplayWidth into pixels. Field windows are Qt children of the grid, so MemoWindows, BlobWindows
 * and CloseFieldWindows find them by scanning children() rather than a stored list.
 */
#include "viewer/fLDbGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

#include "components/DataSource.h"
#include "components/Field.h"
#include "components/FilePaths.h"
#include "components/StringList.h"
#include "components/TextConversions.h"
#include "components/VdbDataSet.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbTable.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"
#include "viewer/BlobForm.h"
#include "viewer/MemoForm.h"

namespace vdb {
namespace {

// The widest a link or relation column is shown, in characters.
constexpr int kLinkColumnWidth = 40;

// A lasting empty list, so PickList can return a reference even for a column it has no entry for.
const std::vector<std::string> kNoPickList;

}  // namespace

// The cell editor of a column with a pick list: a combo box offering the
// list; any other text may still be typed.
class TfLDbGrid::PickListDelegate : public QStyledItemDelegate {
 public:
  explicit PickListDelegate(TfLDbGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    const std::vector<std::string>& list = grid_.PickList(index.column());
    // An empty list, including for every column before ColumnsBuilt has run, keeps the default
    // editor.
    if (list.empty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("PickList"));
    box->setEditable(true);
    box->addItems(ToQt(list));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // The combo box is editable, so a cell value that is not in the list still shows as its
      // text.
      box->setCurrentText(index.data(Qt::EditRole).toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // currentText carries typed text as well as a chosen entry, so values outside the list reach
      // the model.
      model->setData(index, box->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  TfLDbGrid& grid_;
};

TfLDbGrid::TfLDbGrid(QWidget* parent, DialogService& dialogs) : TDataGrid(parent, dialogs) {
  setObjectName(QStringLiteral("fLDbGrid"));
  // The delegate's QObject parent is the grid, so Qt frees it with the grid.
  View()->setItemDelegate(new PickListDelegate(*this));
  QObject::connect(View(), &QAbstractItemView::doubleClicked, this,
                   [this] { RunGuarded(Dialogs(), window(), [this] { ShowFieldWindow(); }); });
}

// Frees the windows while the grid is still whole; otherwise Qt would delete them only in
// QObject's destructor.
TfLDbGrid::~TfLDbGrid() { CloseFieldWindows(); }

int TfLDbGrid::ColumnCount() { return Model().columnCount(); }

Field* TfLDbGrid::ColumnField(int column) { return Model().ColumnField(column); }

const std::vector<std::string>& TfLDbGrid::PickList(int column) const {
  // Covers negative columns and columns added after the last ColumnsBuilt.
  if (column < 0 || column >= static_cast<int>(pickLists_.size())) return kNoPickList;
  return pickLists_[static_cast<size_t>(column)];
}

void TfLDbGrid::ColumnsBuilt() {
  // Every column starts with an empty list, so columns without a definition or of other types end
  // up with none.
  pickLists_.assign(static_cast<size_t>(ColumnCount()), {});
  DataSource* source = GetDataSource();
  auto* ds = source ? dynamic_cast<TVdbDataSet*>(source->GetDataSet()) : nullptr;
  if (ds) {
    TVdbFieldDefs& defs = ds->FieldDefsVdb();
    for (int column = 0; column < ColumnCount(); ++column) {
      Field* field = ColumnField(column);
      // The definition is found by field name, so the lists follow the view's columns in whatever
      // order they show fields.
      TVdbFieldDef* def = field ? defs.Find(field->FieldName()) : nullptr;
      if (!def) continue;
      StringList list;
      const TVdbDataType type = def->DataTypeVdb();
      if (type == TVdbDataType::dtBoolean)
        list.SetCommaText("True,False");
      else if (type == TVdbDataType::dtEnum)
        list.SetCommaText(def->Specification());
      pickLists_[static_cast<size_t>(column)] = list.Items();
    }
  }
  ApplyColumnWidths();
}

void TfLDbGrid::SetupColumns() {
  DataSource* source = GetDataSource();
  auto* ds = source ? dynamic_cast<TVdbDataSet*>(source->GetDataSet()) : nullptr;
  if (!ds) return;
  TVdbFieldDefs& defs = ds->FieldDefsVdb();
  // Fields and definitions are paired by index; min keeps the loop inside both, and a name
  // mismatch skips that pair.
  const int count = std::min(ds->FieldCount(), defs.Count());
  for (int i = 0; i < count; ++i) {
    Field* field = ds->Fields(i);
    TVdbFieldDef* def = defs.Items(i);
    if (!SameText(field->FieldName(), def->Name())) continue;
    const TVdbDataType type = def->DataTypeVdb();
    // A link column of width 10 becomes 40, a relation of 60 becomes 40, and a relation of 25
    // stays 25.
    if (type == TVdbDataType::dtLink ||
        (type == TVdbDataType::dtRelation && field->DisplayWidth() > kLinkColumnWidth))
      field->SetDisplayWidth(kLinkColumnWidth);
  }
  ApplyColumnWidths();
}

void TfLDbGrid::ApplyColumnWidths() {
  const QFontMetrics metrics = View()->fontMetrics();
  const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
  // Twice the style's focus frame margin plus 4 pixels, added to every column.
  const int margin = 2 * View()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 4;
  for (int column = 0; column < ColumnCount(); ++column) {
    Field* field = ColumnField(column);
    if (!field) continue;
    const int title = metrics.horizontalAdvance(ToQt(field->DisplayLabel()));
    // With DisplayWidth 10, a 7-pixel digit and a 90-pixel title, the column is max(70, 90) plus
    // the margin.
    View()->setColumnWidth(column, std::max(field->DisplayWidth() * digit, title) + margin);
  }
}

std::string TfLDbGrid::FieldWindowCaption(const Field& field) {
  const auto* table = dynamic_cast<const TVdbTable*>(field.GetDataSet());
  if (!table) return field.FieldName();
  const std::string& name = table->TableName();
  // Only the extension is removed, so "C:\data\Orders.vdb" and field Total give
  // "C:\data\Orders.Total".
  return name.substr(0, name.size() - ExtractFileExt(name).size()) + "." + field.FieldName();
}

void TfLDbGrid::ShowFieldWindow() {
  const QModelIndex current = View()->currentIndex();
  Field* field = current.isValid() ? ColumnField(current.column()) : nullptr;
  if (!field) return;
  if (field->DataType() == FieldType::Blob) {
    auto* blob = dynamic_cast<BlobField*>(field);
    if (!blob) return;
    // A blob window is matched by the field object it shows, while a memo window is matched by
    // data source and field name.
    for (TBlobForm* window : BlobWindows()) {
      if (window->ShownField() == blob) {
        window->show();
        window->raise();
        return;
      }
    }
    auto window = std::make_unique<TBlobForm>(this, Dialogs());
    window->Initialize(blob);
    window->SetCaption(FieldWindowCaption(*field));
    window->show();
    // The grid is the window's Qt parent, and children() finds the window again later.
    window.release();  // owned by the grid from here on
  } else if (field->DataType() == FieldType::Memo) {
    for (TMemoForm* window : MemoWindows()) {
      if (window->GetDataSource() == GetDataSource() &&
          window->DataField() == field->FieldName()) {
        window->show();
        window->raise();
        return;
      }
    }
    auto window = std::make_unique<TMemoForm>(this, Dialogs());
    window->SetDataSource(GetDataSource());
    window->SetDataField(field->FieldName());
    window->SetCaption(FieldWindowCaption(*field));
    window->show();
    window.release();  // owned by the grid from here on
  }
}

std::vector<TMemoForm*> TfLDbGrid::MemoWindows() const {
  std::vector<TMemoForm*> windows;
  for (QObject* child : children())
    if (auto* window = dynamic_cast<TMemoForm*>(child)) windows.push_back(window);
  return windows;
}

std::vector<TBlobForm*> TfLDbGrid::BlobWindows() const {
  std::vector<TBlobForm*> windows;
  for (QObject* child : children())
    if (auto* window = dynamic_cast<TBlobForm*>(child)) windows.push_back(window);
  return windows;
}

void TfLDbGrid::CloseFieldWindows() {
  const QObjectList owned = children();
  // The loop runs backwards over a copy, since deleting a child changes children().
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    if (dynamic_cast<TMemoForm*>(*it) || dynamic_cast<TBlobForm*>(*it)) {
      auto* window = static_cast<QWidget*>(*it);
      // close() lets the window handle its close event before delete frees it.
      window->close();
      delete window;
    }
  }
}

}  // namespace vdb
