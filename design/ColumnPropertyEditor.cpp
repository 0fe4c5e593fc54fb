/*
 * Edits one column definition of a field-definition collection through a name edit, a data-type
 * list and panels that appear only for the types they apply to. SetFieldDef binds a definition and
 * runs ResetControls and then SetupControls: the first hides every panel and the second shows the
 * panels of the definition's type, both with filling_ set. FocusCommits writes each control's
 * value back when focus leaves that control, and OnChangeValue follows each accepted write.
 * Picking another entry in the type list goes through DataTypeSelected, which swaps the bound
 * definition for a new one.
 */
#include "design/ColumnPropertyEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "components/StringList.h"
#include "components/TextConversions.h"
#include "components/VdbFieldDefs.h"
#include "design/TableDesignerError.h"
#include "design/windows/DialogService.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbEng.h"

namespace vdb {
namespace {

// The items of the data-type list, from dtString on: item index + 1 is the
// TVdbDataType.
constexpr const char* kDataTypeNames[] = {
    "dtString", "dtInteger", "dtSmallInt", "dtFloat", "dtByte",   "dtBoolean", "dtDate",     "dtMemo",
    "dtEnum",   "dtAutoInc", "dtLink",     "dtBlob",  "dtTime",   "dtRelation", "dtDateTime"};

// Lists the types that get the Nullable panel. dtFloat additionally gets the Precision panel in
// SetupControls, so both panels show for it.
bool ShowsNumericPanel(TVdbDataType t) {
  using enum TVdbDataType;
  return t == dtInteger || t == dtSmallInt || t == dtFloat || t == dtByte || t == dtTime ||
         t == dtDateTime;
}

// The text of an edit read as a decimal integer within [low, high].
int IntegerIn(QLineEdit* edit, int low, int high, const char* refusal) {
  // A text StrToInt cannot read raises its error, and a value outside the range throws the given
  // refusal. Either way the caller's setter is never reached. For example, "300" checked against
  // 1..255 is refused.
  const int value = StrToInt(FromQt(edit->text()));
  if (value < low || value > high) throw EVdbTableDesigner(refusal);
  return value;
}

}  // namespace

TColumnPropertyEditor::TColumnPropertyEditor(QWidget* parent, DialogService& dialogs)
    : QWidget(parent), dialogs_(dialogs), commits_(new FocusCommits(this, dialogs)) {
  setObjectName(QStringLiteral("ColumnPropertyEditor"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName(QStringLiteral("NameEdit"));
  dataTypeBox_ = new QComboBox(this);
  dataTypeBox_->setObjectName(QStringLiteral("DataTypeBox"));
  for (const char* name : kDataTypeNames) dataTypeBox_->addItem(QString::fromLatin1(name));
  top->addRow(ToQt("Name"), nameEdit_);
  top->addRow(ToQt("Data Type"), dataTypeBox_);
  layout->addLayout(top);

  // Gives a panel a margin-free form layout and appends the panel to the main column, so the
  // panels stack in the order they are made here.
  auto form = [&](QWidget* panel) {
    auto* f = new QFormLayout(panel);
    f->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    return f;
  };
  stringDefPanel_ = Panel("StringDefPanel");
  sizeEdit_ = new QLineEdit(stringDefPanel_);
  sizeEdit_->setObjectName(QStringLiteral("SizeEdit"));
  form(stringDefPanel_)->addRow(ToQt("Size"), sizeEdit_);

  numericDefPanel_ = Panel("NumericDefPanel");
  nullableCheckBox_ = new QCheckBox(ToQt("Nullable"), numericDefPanel_);
  nullableCheckBox_->setObjectName(QStringLiteral("NullableCheckBox"));
  form(numericDefPanel_)->addRow(nullableCheckBox_);

  floatDefPanel_ = Panel("FloatDefPanel");
  precisionEdit_ = new QLineEdit(floatDefPanel_);
  precisionEdit_->setObjectName(QStringLiteral("PrecisionEdit"));
  form(floatDefPanel_)->addRow(ToQt("Precision"), precisionEdit_);

  enumDefPanel_ = Panel("EnumDefPanel");
  enumMemo_ = new QPlainTextEdit(enumDefPanel_);
  enumMemo_->setObjectName(QStringLiteral("EnumMemo"));
  enumMemo_->setTabChangesFocus(true);
  form(enumDefPanel_)->addRow(ToQt("Values"), enumMemo_);

  linkPanel_ = Panel("LinkPanel");
  linkedTableBox_ = new QComboBox(linkPanel_);
  linkedTableBox_->setObjectName(QStringLiteral("LinkedTableBox"));
  linkedTableBox_->setEditable(true);
  linkedTableBox_->setInsertPolicy(QComboBox::NoInsert);
  form(linkPanel_)->addRow(ToQt("Linked Table"), linkedTableBox_);

  autoIncPanel_ = Panel("AutoIncPanel");
  indicationComboBox_ = new QComboBox(autoIncPanel_);
  indicationComboBox_->setObjectName(QStringLiteral("IndicationComboBox"));
  indicationComboBox_->setEditable(true);
  indicationComboBox_->setInsertPolicy(QComboBox::NoInsert);
  uniqueCheckBox_ = new QCheckBox(ToQt("Unique"), autoIncPanel_);
  uniqueCheckBox_->setObjectName(QStringLiteral("UniqueCheckBox"));
  QFormLayout* autoInc = form(autoIncPanel_);
  autoInc->addRow(ToQt("Indication"), indicationComboBox_);
  autoInc->addRow(uniqueCheckBox_);
  layout->addStretch();

  // Commits on leaving each control.
  auto commit = [this](QWidget* control, std::function<void()> write) {
    // The write is skipped while no definition is bound. If write throws, Changed is never
    // reached, so OnChangeValue fires only for accepted values.
    commits_->Add(control, [this, write = std::move(write)] {
      if (!fieldDef_) return;
      write();
      Changed();
    });
  };
  commit(nameEdit_, [this] { fieldDef_->SetName(FromQt(nameEdit_->text())); });
  commit(sizeEdit_, [this] {
    fieldDef_->SetSize(IntegerIn(sizeEdit_, 1, 255, "Size must be between 1 and 255."));
  });
  commit(precisionEdit_, [this] {
    fieldDef_->SetPrecision(IntegerIn(precisionEdit_, 0, 9, "Precision must be between 0 and 9."));
  });
  // Nullable is stored as the inverse of Required. For dtAutoInc, the Unique box below writes
  // Required directly, so both panels share the one Required property.
  commit(nullableCheckBox_, [this] { fieldDef_->SetRequired(!nullableCheckBox_->isChecked()); });
  commit(enumMemo_, [this] {
    StringList values;
    // Each line of the memo becomes one item, stored as comma text; SetupControls splits it back
    // into lines.
    values.SetText(FromQt(enumMemo_->toPlainText()));
    fieldDef_->SetSpecification(values.CommaText());
  });
  commit(linkedTableBox_,
         [this] { fieldDef_->SetSpecification(FromQt(linkedTableBox_->currentText())); });
  commit(indicationComboBox_,
         [this] { fieldDef_->SetSpecification(FromQt(indicationComboBox_->currentText())); });
  commit(uniqueCheckBox_, [this] { fieldDef_->SetRequired(uniqueCheckBox_->isChecked()); });

  // activated fires only for a choice made by the user, not for setCurrentIndex in SetupControls.
  // Any error thrown by the type change is shown by RunGuarded over the top-level window.
  QObject::connect(dataTypeBox_, &QComboBox::activated, this, [this](int index) {
    RunGuarded(dialogs_, window(), [&] { DataTypeSelected(index); });
  });

  FillLinkedTableBox();
  // Starts with nothing bound: all panels hidden, and the type list blank and disabled.
  ResetControls();
}

QWidget* TColumnPropertyEditor::Panel(const char* name) {
  auto* panel = new QWidget(this);
  panel->setObjectName(QString::fromLatin1(name));
  return panel;
}

void TColumnPropertyEditor::FillLinkedTableBox() {
  linkedTableBox_->clear();
  const int16_t count = VdbGetNumRelations();
  for (int16_t t = 1; t <= count; ++t) {
    char name[256] = {};
    // Relations are numbered from 1 up to the count. The zeroed buffer, with a length passed one
    // less than its size, keeps a terminating zero after any name; a negative result skips that
    // number.
    if (VdbRltnGetName(static_cast<int8_t>(t), name, sizeof name - 1, false) < 0) continue;
    linkedTableBox_->addItem(ToQt(name));
  }
}

void TColumnPropertyEditor::SetFieldDef(TVdbFieldDef* def) {
  fieldDef_ = def;
  ResetControls();
  SetupControls();
}

void TColumnPropertyEditor::ResetControls() {
  filling_ = true;
  nameEdit_->clear();
  // With no definition bound, the name edit is enabled only when the collection holds at least one
  // column.
  nameEdit_->setEnabled(collection_ && collection_->Count() > 0);
  dataTypeBox_->setCurrentIndex(-1);
  dataTypeBox_->setEnabled(false);
  for (QWidget* p : {stringDefPanel_, numericDefPanel_, floatDefPanel_, enumDefPanel_, linkPanel_,
                     autoIncPanel_})
    p->hide();
  filling_ = false;
}

void TColumnPropertyEditor::SetupControls() {
  nameEdit_->setReadOnly(false);
  if (!fieldDef_) return;
  filling_ = true;
  using enum TVdbDataType;
  const TVdbDataType type = fieldDef_->DataTypeVdb();
  nameEdit_->setEnabled(true);
  nameEdit_->setText(ToQt(fieldDef_->Name()));
  dataTypeBox_->setEnabled(true);
  // The list starts at dtString, so the row is the type value minus one; dtInteger, for example,
  // sits at row 1.
  dataTypeBox_->setCurrentIndex(static_cast<int>(type) - 1);
  // Panels are only shown here, never hidden, so this relies on ResetControls having hidden all of
  // them first, as SetFieldDef does.
  if (type == dtString) {
    sizeEdit_->setText(QString::number(fieldDef_->Size()));
    stringDefPanel_->show();
  }
  if (ShowsNumericPanel(type)) {
    nullableCheckBox_->setChecked(fieldDef_->Nullable());
    numericDefPanel_->show();
  }
  if (type == dtFloat) {
    precisionEdit_->setText(QString::number(fieldDef_->Precision()));
    floatDefPanel_->show();
  }
  if (type == dtEnum) {
    StringList values;
    values.SetCommaText(fieldDef_->Specification());
    QStringList lines;
    for (int i = 0; i < values.Count(); ++i) lines.append(ToQt(values[i]));
    enumMemo_->setPlainText(lines.join(QLatin1Char('\n')));
    enumDefPanel_->show();
  }
  if (type == dtLink || type == dtRelation) {
    linkedTableBox_->setEditText(ToQt(fieldDef_->Specification()));
    linkPanel_->show();
  }
  if (type == dtAutoInc) {
    FillIndicationComboBox();
    indicationComboBox_->setEditText(ToQt(fieldDef_->Specification()));
    uniqueCheckBox_->setChecked(fieldDef_->Required());
    autoIncPanel_->show();
  }
  filling_ = false;
}

void TColumnPropertyEditor::FillIndicationComboBox() {
  indicationComboBox_->clear();
  if (!collection_) return;
  for (int i = 0; i < collection_->Count(); ++i) {
    TVdbFieldDef* def = collection_->Items(i);
    // The Indication list offers the names of the other columns in the collection and leaves out
    // AutoInc columns.
    if (def->DataTypeVdb() != TVdbDataType::dtAutoInc) indicationComboBox_->addItem(ToQt(def->Name()));
  }
}

void TColumnPropertyEditor::Changed() {
  if (OnChangeValue) OnChangeValue(*this);
}

void TColumnPropertyEditor::DataTypeSelected(int index) {
  // Ignores the call while controls are being filled, when nothing is bound, when there is no
  // collection, and for index -1. Picking the current type again is also a no-op, just below.
  if (filling_ || !fieldDef_ || !collection_ || index < 0) return;
  const auto type = static_cast<TVdbDataType>(index + 1);
  if (type == fieldDef_->DataTypeVdb()) return;
  // Name, position and engine column number are read before the old definition is deleted.
  const std::string name = fieldDef_->Name();
  const int place = fieldDef_->Index();
  const uint16_t engineFieldNo = fieldDef_->EngineFieldNo();
  // The fresh definition is added before the old one is deleted. fieldDef_ is cleared before the
  // delete, so it never points at the freed definition.
  TVdbFieldDef* fresh = collection_->Add("", type, 0, false);
  TVdbFieldDef* old = fieldDef_;
  fieldDef_ = nullptr;
  delete old;
  fresh->SetName(name);
  fresh->SetIndex(place);
  fresh->SetEngineFieldNo(engineFieldNo);
  // A new AutoInc column asks the owner for a default indication. With no handler set, its
  // specification stays as Add left it.
  if (type == TVdbDataType::dtAutoInc && OnGetDefaultIndication) {
    std::string indication;
    OnGetDefaultIndication(*this, indication);
    fresh->SetSpecification(indication);
  }
  // Rebinding rebuilds the controls for the new type before the owner is told of the change.
  SetFieldDef(fresh);
  Changed();
}

}  // namespace vdb
