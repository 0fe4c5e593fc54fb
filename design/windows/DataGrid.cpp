#include "design/windows/DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

#include "components/DataSet.h"
#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"

namespace vdb {

// The grid's data link: each data event resets or updates the model and
// puts the view's current row on the data set's active record.
class TDataGrid::Link : public DataLink {
 public:
  explicit Link(TDataGrid& grid) : grid_(grid) {}

  // Reads row `row` of the window while alive; puts the active record back.
  class RowReader {
   public:
    RowReader(Link& link, int row) : link_(link), saved_(link.ActiveRecord()) {
      link_.SetActiveRecord(row);
    }
    ~RowReader() { link_.SetActiveRecord(saved_); }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

   private:
    Link& link_;
    int saved_;
  };

 protected:
  void ActiveChanged() override {
    if (Active()) grid_.DataSetOpened();
    Changed(true);
  }
  void LayoutChanged() override { Changed(true); }
  void DataSetChanged() override { Changed(false); }
  void DataSetScrolled(int) override { Changed(false); }
  void EditingChanged() override {
    grid_.model_->RowChanged(ActiveRecord());
    if (Editing() && GetDataSet()->State() == DataSetState::Insert) grid_.NewRowInserted();
  }
  void UpdateData() override;
  void RecordChanged(Field*) override {
    if (Active()) grid_.model_->RowChanged(ActiveRecord());
  }

 private:
  void Changed(bool layout) {
    if (layout) grid_.model_->RebuildColumns();
    grid_.model_->Reset();
    if (layout) grid_.ColumnsBuilt();
    grid_.SyncToDataSet();
  }

  TDataGrid& grid_;
};

namespace {

// The grid's view. Typing over a cell that opens no editor lets the item
// view look for the first row whose text begins with the letters typed
// and move there. A memo or picture cell takes no typed text: there the
// letters would move the record under the user, who typing on would then
// change another one. Over such a column typing does nothing.
//
// A cell editor that the user has typed into puts the record into edit
// state at once (the row is marked, Post and Cancel apply), and its text
// is written into the field when the record is posted (UpdateData), so
// that Post posts what is typed. Escape in such an editor drops the
// typing: when the typing was what put the record into edit state, that
// edit is cancelled too, as if nothing had been typed.
class GridView : public QTableView {
 public:
  GridView(QWidget* parent, TDataGrid& grid) : QTableView(parent), grid_(grid) {}

  void keyboardSearch(const QString& search) override {
    const Field* field = grid_.Model().ColumnField(currentIndex().column());
    if (field != nullptr && field->IsBlob()) return;
    QTableView::keyboardSearch(search);
  }

  // A change of the record's data (entering edit state reads it anew)
  // leaves the text the user typed into the open editor as it is.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override {
    auto* typed = qobject_cast<QLineEdit*>(typedInto_.data());
    if (typed == nullptr) {
      if (auto* combo = qobject_cast<QComboBox*>(typedInto_.data())) typed = combo->lineEdit();
    }
    const QString text = typed != nullptr ? typed->text() : QString();
    const int cursor = typed != nullptr ? typed->cursorPosition() : 0;
    QTableView::dataChanged(topLeft, bottomRight, roles);
    if (typed != nullptr && typed->text() != text) {
      typed->setText(text);
      typed->setCursorPosition(cursor);
      typed->setModified(true);
    }
  }

  bool TypingPending() const {
    QWidget* editor = indexWidget(currentIndex());
    return editor != nullptr && editor == typedInto_;
  }

  // Whether the user's move out of the current cell (a key or click on the
  // view, which commits the cell's editor before the current cell changes)
  // had that commit refused by its field; asking clears it.
  bool TakeLeftCellRefused() { return std::exchange(leftCellRefused_, false); }

  // The current cell was put back on the data set's record while the user's
  // key or click was being handled: the selection that handling makes
  // after the change goes back to the current row when it ends.
  void MoveStopped() { moveStopped_ = true; }

  // Writes the text of the open cell editor into its field when the user
  // changed it. False when the field refused the text (the error box said
  // why): the editor is closed and the cell shows the field's value again,
  // as after Enter, and the record keeps its edit state.
  bool CommitTypedText() {
    QWidget* editor = indexWidget(currentIndex());
    if (editor == nullptr || editor != typedInto_) return true;
    grid_.Model().ClearRefused();
    commitData(editor);
    if (!grid_.Model().Refused()) return true;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return false;
  }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    if (!QTableView::edit(index, trigger, event)) return false;
    QWidget* editor = indexWidget(index);
    if (editor == nullptr || editor == watched_) return true;
    watched_ = editor;
    typedInto_ = nullptr;
    startedEdit_ = false;
    QPointer<QWidget> guard(editor);
    auto typed = [this, editor, guard] {
      if (typedInto_ == editor) return;
      typedInto_ = editor;
      // The typing that starts the edit runs inside the editor's own key
      // handler, and a refusal's box takes the focus from the editor, on
      // which its delegate asks to close it: that close waits until the
      // edit was started or refused (see closeEditor), so that the editor
      // is not released while the box's loop runs under its key handler.
      bool closeAsked = false;
      {
        const QPointer<QWidget> outer = std::exchange(starting_, editor);
        bool* const outerAsked = std::exchange(closeAsked_, &closeAsked);
        startedEdit_ = grid_.StartEditing();
        starting_ = outer;
        closeAsked_ = outerAsked;
      }
      if (guard == nullptr || indexWidget(currentIndex()) != editor) return;
      // A record that cannot be edited (locked by another application)
      // takes no typing: the refusal was shown once, and the text is
      // dropped, so that no later commit tries the edit again. The editor
      // goes once its key is handled (the view releases it later), and
      // the grid keeps the focus the user typed into it with.
      if (!grid_.Editing()) {
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        setFocus(Qt::OtherFocusReason);
      } else if (closeAsked) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
      }
    };
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      QObject::connect(line, &QLineEdit::textEdited, editor, typed);
      // The key that opened the editor went into it already.
      if (line->isModified()) typed();
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      QObject::connect(combo, &QComboBox::activated, editor, typed);
      if (QLineEdit* line = combo->lineEdit())
        QObject::connect(line, &QLineEdit::textEdited, editor, typed);
    }
    return true;
  }

  // An editor's text is committed as the user leaves its cell: when the
  // focus goes from the editor to the view (a click on another cell, a
  // move key) or while the current cell changes. A refusal then stops the
  // move that this leaving belongs to (TDataGrid's handler of the change).
  void commitData(QWidget* editor) override {
    // Asked before the commit, whose error box takes the focus for a while.
    const bool leaving = changingCell_ || QApplication::focusWidget() == this;
    grid_.Model().ClearRefused();
    QTableView::commitData(editor);
    if (grid_.Model().Refused() && leaving) leftCellRefused_ = true;
  }

  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    const bool changing = std::exchange(changingCell_, true);
    QTableView::currentChanged(current, previous);
    changingCell_ = changing;
  }

  // A refusal that no change of the current cell followed (a click beside
  // the cells) stops nothing later.
  void keyPressEvent(QKeyEvent* event) override {
    QTableView::keyPressEvent(event);
    InputHandled();
  }
  void mousePressEvent(QMouseEvent* event) override {
    QTableView::mousePressEvent(event);
    InputHandled();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QTableView::mouseReleaseEvent(event);
    InputHandled();
  }

  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    if (editor != nullptr && editor == starting_ && closeAsked_ != nullptr) {
      *closeAsked_ = true;
      return;
    }
    const bool dropEdit =
        hint == QAbstractItemDelegate::RevertModelCache && editor == typedInto_ && startedEdit_;
    if (editor == typedInto_) {
      typedInto_ = nullptr;
      startedEdit_ = false;
    }
    QTableView::closeEditor(editor, hint);
    if (dropEdit) grid_.CancelUnchangedEdit();
  }

 private:
  TDataGrid& grid_;
  QPointer<QWidget> watched_;    // the editor whose typing is followed
  QPointer<QWidget> typedInto_;  // it, once the user changed its text
  void InputHandled() {
    leftCellRefused_ = false;
    if (!std::exchange(moveStopped_, false) || !currentIndex().isValid()) return;
    selectionModel()->select(currentIndex(),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // The editor whose typing is starting the edit, and where a close asked
  // for it meanwhile is noted (nullptr: no start under way).
  QPointer<QWidget> starting_;
  bool* closeAsked_ = nullptr;
  bool startedEdit_ = false;     // that typing put the record into edit state
  bool changingCell_ = false;    // the current cell is changing
  bool leftCellRefused_ = false;
  bool moveStopped_ = false;
};

}  // namespace

// The record is about to be posted: the text typed into the cell goes into
// its field first. A text the field refuses stops the post (or the move
// that would post) silently, the error box having been shown: nothing is
// written, and the user's other changes stay pending.
void TDataGrid::Link::UpdateData() {
  if (!static_cast<GridView*>(grid_.view_)->CommitTypedText()) throw AbortError();
}

TDataGridModel::TDataGridModel(TDataGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

int TDataGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !grid_.link_->Active()) return 0;
  return grid_.link_->RecordCount();
}

int TDataGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

Field* TDataGridModel::ColumnField(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return nullptr;
  return columns_[static_cast<size_t>(column)];
}

void TDataGridModel::RebuildColumns() {
  columns_.clear();
  DataSet* ds = grid_.link_->GetDataSet();
  if (!grid_.link_->Active() || !ds) return;
  for (int i = 0; i < ds->FieldCount(); ++i)
    if (ds->Fields(i)->Visible()) columns_.push_back(ds->Fields(i));
}

void TDataGridModel::Reset() {
  // While the rows are rebuilt the view may move its current cell by itself
  // (to the first one, when it takes the focus back from a cell editor the
  // reset closed): no row the user chose, so the data set does not follow.
  const bool syncing = grid_.syncing_;
  grid_.syncing_ = true;
  beginResetModel();
  endResetModel();
  grid_.syncing_ = syncing;
}

void TDataGridModel::RowChanged(int row) {
  if (row < 0 || row >= rowCount() || columns_.empty()) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, row, row);
}

QVariant TDataGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
  Field* field = ColumnField(index.column());
  if (!field || index.row() >= rowCount()) return QVariant();
  // Painting must not raise into Qt: a value that cannot be read shows empty.
  try {
    TDataGrid::Link::RowReader reader(*grid_.link_, index.row());
    // A blob cell shows the engine's text of a blob column, not its bytes.
    if (field->DataType() == FieldType::Blob)
      return field->IsNull() ? QString() : QStringLiteral("Image");
    return ToQt(field->AsString());
  } catch (...) {
    return QVariant();
  }
}

QVariant TDataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Horizontal) {
    Field* field = ColumnField(section);
    return field ? ToQt(field->DisplayLabel()) : QVariant();
  }
  // The row indicator: the active record, marked '*' while it is edited.
  if (section != grid_.link_->ActiveRecord()) return QString();
  return grid_.link_->Editing() ? QStringLiteral("*") : QStringLiteral(">");
}

bool TDataGridModel::ColumnEditable(int column) const {
  Field* field = ColumnField(column);
  DataSet* ds = grid_.link_->GetDataSet();
  return field && ds && !field->ReadOnly() && !field->IsBlob() && !grid_.link_->ReadOnly() &&
         ds->CanModify();
}

Qt::ItemFlags TDataGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (ColumnEditable(index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool TDataGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  Field* field = ColumnField(index.column());
  if (!field) return false;
  // While the typing's edit is being started, the error box of a refusal
  // takes the focus from the editor, whose commit would try the edit again.
  if (grid_.startingEdit_) return false;
  const bool ok = grid_.Guarded([&] {
    grid_.MoveBy(index.row() - grid_.link_->ActiveRecord());
    if (!grid_.link_->Edit()) return;
    field->SetAsString(FromQt(value.toString()));
  });
  if (!ok) refused_ = true;
  return ok;
}

TDataGrid::TDataGrid(QWidget* parent, DialogService& dialogs)
    : QWidget(parent), dialogs_(dialogs), link_(std::make_unique<Link>(*this)) {
  setObjectName(QStringLiteral("DataGrid"));
  model_ = new TDataGridModel(*this);
  view_ = new GridView(this, *this);
  view_->setObjectName(QStringLiteral("GridView"));
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row indicator (">", "*" while the record is edited) leaves the
  // header's width as it is (room for either and the margins): a header
  // that grew or shrank with it would resize the rows' area, and the new
  // count of rows would close a cell editor the user is typing into.
  const QFontMetrics header(view_->verticalHeader()->font());
  view_->verticalHeader()->setFixedWidth(header.horizontalAdvance(QStringLiteral("MM")) + 12);
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->setObjectName(QStringLiteral("GridScrollBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);
  layout->addWidget(scroll_);

  // The clicked or keyed cell is the current cell: its column is kept
  // before the row moves the data set, whose reset of the model would lose it.
  // A move out of the row posts the record as Post does: a text typed into
  // the cell left that its field refused (the view committed it before this
  // handler runs) stops the move, and the row stays current in edit state
  // with the other changes pending.
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex& current, const QModelIndex& previous) {
                     const bool refused = static_cast<GridView*>(view_)->TakeLeftCellRefused();
                     if (syncing_ || !current.isValid()) return;
                     if (refused && previous.isValid() && current.row() != previous.row()) {
                       MoveStopped();
                       return;
                     }
                     currentColumn_ = current.column();
                     if (current.row() != previous.row() || !previous.isValid())
                       RowSelected(current.row());
                   });
  QObject::connect(scroll_, &QScrollBar::actionTriggered, this, [this](int) {
    if (syncing_) return;
    Guarded([this] {
      DataSet* ds = link_->GetDataSet();
      if (!link_->Active()) return;
      const int recNo = ds->RecNo();
      const int target = scroll_->sliderPosition();
      if (recNo > 0) {
        MoveBy(target + 1 - recNo);
      } else if (target <= scroll_->minimum()) {
        ds->First();
      } else if (target >= scroll_->maximum()) {
        ds->Last();
      }
    });
  });
}

TDataGrid::~TDataGrid() {
  // The link must not call back into a half-destroyed grid.
  link_->SetDataSource(nullptr);
}

void TDataGrid::SetDataSource(DataSource* source) {
  link_->SetDataSource(source);
  UpdateBufferCount();
  model_->RebuildColumns();
  model_->Reset();
  ColumnsBuilt();
  SyncToDataSet();
}

DataSource* TDataGrid::GetDataSource() const { return link_->GetDataSource(); }

int TDataGrid::VisibleRecords() const { return link_->Active() ? link_->RecordCount() : 0; }

bool TDataGrid::Editing() const { return link_->Active() && link_->Editing(); }

int TDataGrid::ActiveRow() const { return link_->Active() ? link_->ActiveRecord() : -1; }

bool TDataGrid::CellEditorOpen() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() && view_->indexWidget(current) != nullptr;
}

bool TDataGrid::TypingPending() const {
  return static_cast<const GridView*>(view_)->TypingPending();
}

bool TDataGrid::Guarded(const std::function<void()>& handler) {
  return RunGuarded(dialogs_, window(), handler);
}

bool TDataGrid::StartEditing() {
  if (!link_->Active() || link_->Editing()) return false;
  startingEdit_ = true;
  Guarded([this] { link_->Edit(); });
  startingEdit_ = false;
  return link_->Editing();
}

void TDataGrid::CancelUnchangedEdit() {
  DataSet* data = link_->GetDataSet();
  if (data == nullptr || data->State() != DataSetState::Edit || data->Modified()) return;
  Guarded([data] { data->Cancel(); });
}

void TDataGrid::NewRowInserted() {
  // Typing into a cell of an empty data set inserts the record it edits:
  // that editor keeps the focus.
  if (CellEditorOpen()) return;
  // Taking the focus, the view may make a cell of its own choice current
  // (the first, when it had none): not one the user chose.
  const bool syncing = syncing_;
  syncing_ = true;
  view_->setFocus(Qt::OtherFocusReason);
  syncing_ = syncing;
  for (int column = 0; column < model_->columnCount(); ++column) {
    if (!model_->ColumnEditable(column)) continue;
    currentColumn_ = column;
    break;
  }
}

void TDataGrid::DataSetOpened() {
  currentColumn_ = 0;
  view_->horizontalScrollBar()->setValue(0);
}

void TDataGrid::MoveBy(int distance) {
  if (distance != 0 && link_->Active()) link_->GetDataSet()->MoveBy(distance);
}

void TDataGrid::RowSelected(int row) {
  if (!Guarded([&] { MoveBy(row - link_->ActiveRecord()); })) MoveStopped();
}

void TDataGrid::MoveStopped() {
  SyncToDataSet();
  static_cast<GridView*>(view_)->MoveStopped();
}

void TDataGrid::SyncToDataSet() {
  syncing_ = true;
  if (link_->Active() && link_->RecordCount() > 0) {
    const int column = std::clamp(currentColumn_, 0, std::max(0, model_->columnCount() - 1));
    view_->setCurrentIndex(model_->index(link_->ActiveRecord(), column));
  }
  DataSet* ds = link_->Active() ? link_->GetDataSet() : nullptr;
  int count = -1;
  int recNo = -1;
  if (ds) {
    try {
      count = ds->RecordCount();
      recNo = ds->RecNo();
    } catch (...) {
      count = -1;
    }
  }
  if (count > 0 && recNo > 0) {
    scroll_->setRange(0, count - 1);
    scroll_->setPageStep(std::max(1, link_->BufferCount()));
    scroll_->setValue(recNo - 1);
  } else if (ds && !ds->IsEmpty()) {
    // Without record numbers the bar only says where the ends are.
    scroll_->setRange(0, 2);
    scroll_->setValue(ds->Bof() ? 0 : ds->Eof() ? 2 : 1);
  } else {
    scroll_->setRange(0, 0);
  }
  syncing_ = false;
}

void TDataGrid::UpdateBufferCount() {
  const int rowHeight = std::max(1, view_->verticalHeader()->defaultSectionSize());
  const int rows = std::max(1, view_->viewport()->height() / rowHeight);
  if (rows == link_->BufferCount()) return;
  // The data set fills the larger ring without telling its links, so the
  // model is reset here.
  Guarded([&] { link_->SetBufferCount(rows); });
  model_->Reset();
  SyncToDataSet();
}

void TDataGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateBufferCount();
}

bool TDataGrid::eventFilter(QObject* watched, QEvent* event) {
  // Keys reach the view itself only while no cell editor has the focus.
  if (watched == view_ && event->type() == QEvent::KeyPress && link_->Active() &&
      QApplication::focusWidget() == view_) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const int row = link_->ActiveRecord();
    const int last = link_->RecordCount() - 1;
    int distance = 0;
    switch (key->key()) {
      case Qt::Key_Down: distance = row >= last ? 1 : 0; break;
      case Qt::Key_Up: distance = row <= 0 ? -1 : 0; break;
      case Qt::Key_PageDown: distance = std::max(1, link_->BufferCount()); break;
      case Qt::Key_PageUp: distance = -std::max(1, link_->BufferCount()); break;
      case Qt::Key_Home:
      case Qt::Key_End:
        // Ctrl+Home and Ctrl+End go to the data set's first and last
        // record, not to the window's first and last row; the column stays.
        if (key->modifiers() & Qt::ControlModifier) {
          DataSet* ds = link_->GetDataSet();
          const bool last = key->key() == Qt::Key_End;
          Guarded([&] {
            if (last)
              ds->Last();
            else
              ds->First();
          });
          return true;
        }
        break;
      case Qt::Key_Insert:
        if (link_->GetDataSet()->CanModify()) {
          Guarded([this] { link_->GetDataSet()->Insert(); });
          return true;
        }
        break;
      case Qt::Key_Escape:
        if (link_->Editing()) {
          Guarded([this] { link_->GetDataSet()->Cancel(); });
          return true;
        }
        break;
      default: break;
    }
    if (distance != 0) {
      Guarded([&] { MoveBy(distance); });
      return true;
    }
  }
  if (watched == view_->viewport() && event->type() == QEvent::Wheel && link_->Active()) {
    const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    if (steps != 0) Guarded([&] { MoveBy(-3 * steps); });
    return true;
  }
  if (watched == view_->viewport() && event->type() == QEvent::Resize) UpdateBufferCount();
  return QWidget::eventFilter(watched, event);
}

}  // namespace vdb
