// TColumnPropertyEditor: the editor of the table designer's "Columns" sheet.
// It shows one column definition (bound, not owned) of a collection (not
// owned): its name and data type always, and the panels of its type:
//   StringDefPanel   Size                 dtString
//   NumericDefPanel  Nullable             dtInteger dtSmallInt dtFloat dtByte
//                                         dtTime dtDateTime
//   FloatDefPanel    Precision            dtFloat (below the numeric panel)
//   EnumDefPanel     Values, one a line   dtEnum
//   LinkPanel        Linked Table         dtLink dtRelation
//   AutoIncPanel     Indication, Unique   dtAutoInc
// Each value is written into the definition when the focus leaves its
// control, then OnChangeValue is called; a refused value raises
// EVdbTableDesigner (or the conversion error), the error box shows it and
// the definition keeps its value. Choosing another data type replaces the
// definition by a fresh one of that type with the same name, place and
// engine column number (so the designer's difference list reports it under
// its old position); every other setting starts afresh.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "components/VdbDataType.h"
#include "design/windows/FocusCommits.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace vdb {

class DialogService;
class TVdbFieldDef;
class TVdbFieldDefs;

class TColumnPropertyEditor : public QWidget {
 public:
  using TNotifyEvent = std::function<void(TColumnPropertyEditor&)>;
  using TGetDefaultIndication = std::function<void(TColumnPropertyEditor&, std::string& indication)>;

  TColumnPropertyEditor(QWidget* parent, DialogService& dialogs);
  TColumnPropertyEditor(const TColumnPropertyEditor&) = delete;
  TColumnPropertyEditor& operator=(const TColumnPropertyEditor&) = delete;

  void SetCollection(TVdbFieldDefs* collection) { collection_ = collection; }
  // Binds a definition of the collection (or none) and rebuilds the controls.
  void SetFieldDef(TVdbFieldDef* def);
  TVdbFieldDef* FieldDef() const { return fieldDef_; }

  TNotifyEvent OnChangeValue;
  TGetDefaultIndication OnGetDefaultIndication;

  // The names of the open tables, without extension, for the linked-table
  // list (an engine error for a table number adds nothing).
  void FillLinkedTableBox();
  void ResetControls();
  void SetupControls();

 private:
  void FillIndicationComboBox();
  void Changed();
  void DataTypeSelected(int index);
  QWidget* Panel(const char* name);

  DialogService& dialogs_;
  FocusCommits* commits_;  // Qt child
  TVdbFieldDef* fieldDef_ = nullptr;
  TVdbFieldDefs* collection_ = nullptr;
  bool filling_ = false;

  QLineEdit* nameEdit_;
  QComboBox* dataTypeBox_;
  QWidget* stringDefPanel_;
  QWidget* numericDefPanel_;
  QWidget* floatDefPanel_;
  QWidget* enumDefPanel_;
  QWidget* linkPanel_;
  QWidget* autoIncPanel_;
  QLineEdit* sizeEdit_;
  QCheckBox* nullableCheckBox_;
  QLineEdit* precisionEdit_;
  QPlainTextEdit* enumMemo_;
  QComboBox* linkedTableBox_;
  QComboBox* indicationComboBox_;
  QCheckBox* uniqueCheckBox_;
};

}  // namespace vdb
