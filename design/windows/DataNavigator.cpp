/*
 * Builds a row of tool buttons that drive a data set through a private DataLink subclass; every
 * activity, editing or data change the link reports recomputes which buttons are enabled. Each
 * click runs the data set operation of its button under the error guard and then recomputes the
 * buttons, whether the operation succeeded or not. The Button enum, the kButtons table and the
 * buttons_ array share one index, which the constructor and the click handler rely on.
 */
#include "design/windows/DataNavigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "components/DataLink.h"
#include "components/DataSet.h"
#include "design/windows/DialogService.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"

namespace vdb {

class TDataNavigator::Link : public DataLink {
 public:
  explicit Link(TDataNavigator& nav) : nav_(nav) {}

 protected:
  // These three notifications call UpdateButtons, so the enabled set follows moves, state changes
  // and edits made by other controls on the same data source.
  void ActiveChanged() override { nav_.UpdateButtons(); }
  void EditingChanged() override { nav_.UpdateButtons(); }
  void DataSetChanged() override { nav_.UpdateButtons(); }

 private:
  TDataNavigator& nav_;
};

namespace {

struct ButtonInfo {
  const char* name;
  const char* caption;
  const char* hint;
};

// Indexed by Button: entries must stay in enum order, because the constructor pairs buttons_[i]
// with kButtons[i] and the click handler casts i back to Button.
constexpr ButtonInfo kButtons[TDataNavigator::kButtonCount] = {
    {"FirstBtn", "|<", "First record"},  {"PriorBtn", "<", "Prior record"},
    {"NextBtn", ">", "Next record"},     {"LastBtn", ">|", "Last record"},
    {"InsertBtn", "+", "Insert record"}, {"DeleteBtn", "-", "Delete record"},
    {"EditBtn", "Edit", "Edit record"},  {"PostBtn", "Post", "Post edit"},
    {"CancelBtn", "Cancel", "Cancel edit"}, {"RefreshBtn", "Refresh", "Refresh data"},
};

}  // namespace

TDataNavigator::TDataNavigator(QWidget* parent, DialogService& dialogs)
    : QWidget(parent), dialogs_(dialogs), link_(std::make_unique<Link>(*this)) {
  setObjectName(QStringLiteral("DataNavigator"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  for (int i = 0; i < kButtonCount; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kButtons[i].name));
    button->setText(ToQt(kButtons[i].caption));
    button->setToolTip(ToQt(kButtons[i].hint));
    layout->addWidget(button);
    buttons_[i] = button;
    QObject::connect(button, &QToolButton::clicked, this,
                     [this, i] { BtnClick(static_cast<Button>(i)); });
  }
  UpdateButtons();
}

// The link is detached while the buttons still exist, since its notifications call UpdateButtons.
TDataNavigator::~TDataNavigator() { link_->SetDataSource(nullptr); }

void TDataNavigator::SetDataSource(DataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

void TDataNavigator::BtnClick(Button b) {
  RunGuarded(dialogs_, window(), [&] {
    // An inactive link gives no data set, so any click, even on a disabled button, does nothing.
    DataSet* ds = link_->Active() ? link_->GetDataSet() : nullptr;
    if (!ds) return;
    switch (b) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbDelete:
        // Preset No, so a stray Enter keeps the record; the delete runs only on OK.
        if (dialogs_.AskOkCancel(window(), "Delete record?", BoxKind::Confirmation,
                                 PresetAnswer::No))
          ds->Delete();
        break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
      // kButtonCount is no button; it is listed so the switch covers the whole enum.
      case kButtonCount: break;
    }
  });
  // Runs after failures too, so the buttons reflect whatever state the data set was left in.
  UpdateButtons();
}

void TDataNavigator::UpdateButtons() {
  // Every entry starts false, so without an active data set all buttons are disabled.
  bool enabled[kButtonCount] = {};
  DataSet* ds = link_->Active() ? link_->GetDataSet() : nullptr;
  if (ds) {
    const bool editing = link_->Editing();
    const bool canModify = ds->CanModify();
    bool atFirst = ds->Bof();
    bool atLast = ds->Eof();
    // The ends are known before a move runs into them when there is one
    // record only (browsed or edited; a new row is not counted yet): it is
    // the first and the last. (The buttons follow data
    // events: a count that cannot be read leaves them to the ends.)
    if (ds->State() != DataSetState::Insert && !(atFirst && atLast)) {
      try {
        if (ds->RecordCount() == 1) atFirst = atLast = true;
      } catch (...) {
      }
    }
    enabled[nbFirst] = enabled[nbPrior] = !atFirst;
    enabled[nbNext] = enabled[nbLast] = !atLast;
    enabled[nbInsert] = canModify;
    enabled[nbDelete] = canModify && !ds->IsEmpty();
    // Edit needs a record to edit and is off while editing, where Post and Cancel take over.
    enabled[nbEdit] = canModify && !editing && !ds->IsEmpty();
    enabled[nbPost] = enabled[nbCancel] = editing;
    enabled[nbRefresh] = true;
  }
  for (int i = 0; i < kButtonCount; ++i) buttons_[i]->setEnabled(enabled[i]);
}

}  // namespace vdb
