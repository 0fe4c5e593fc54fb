/*
 * Each editor reaches its components through Selected, which casts the host's component to the
 * expected adapter and throws std::logic_error when the class differs. The directory, index-name
 * and SQL editors read or write only component 0. The database-name and file-name editors write
 * every selected component, up to PropCount. The table-name list and the SQL builder's table list
 * both take their names from TableFilesIn applied to DesignTableDirectory. Every Edit calls the
 * designer's Modified after its dialog, whether the user confirmed it or not.
 */
#include "design/package/VdbPropertyEditors.h"

#include <memory>

#include "components/FilePaths.h"
#include "components/StringList.h"
#include "components/TextConversions.h"
#include "components/VdbBatchMove.h"
#include "components/VdbDatabase.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbQuery.h"
#include "components/VdbTable.h"
#include "design/SqlEditForm.h"
#include "design/package/DatabaseNameDlg.h"
#include "design/package/DesignedComponents.h"
#include "design/package/HostDialogService.h"
#include "engine/api/VdbFileServices.h"

namespace vdb {

namespace {

// The component `index` of the editor as the adapter of class T; the host
// only hands an editor the components it was registered for.
template <class T>
T& Selected(const design::PropertyEditor& editor, int index) {
  // dynamic_cast gives nullptr for a component of another class, so the check turns a wrong
  // registration into an exception instead of a null dereference.
  auto* designed = dynamic_cast<T*>(editor.GetComponent(index));
  if (designed == nullptr)
    throw std::logic_error("property editor of " + editor.PropName() +
                           " given a component of another class");
  return *designed;
}

// The directory chooser of the directory editors; true and the choice in
// `directory` when confirmed.
bool ChooseDirectory(design::Designer& designer, std::string& directory) {
  directory.clear();
  return designer.Dialogs().ChooseDirectory("Directory", "", directory);
}

}  // namespace

std::string DesignTableDirectory(const std::string& databaseName) {
  std::string directory;
  if (TVdbDatabase* database = FindVdbDatabase(databaseName)) directory = database->Directory();
  // With no matching database component, or one whose Directory is empty, the name itself is used
  // as a path: "Data" yields "Data".
  return directory.empty() ? databaseName : directory;
}

std::vector<std::string> TableFilesIn(const std::string& directory) {
  std::string path = directory;
  // Makes the path end in exactly one separator before the listing: "db" becomes "db/", "db/"
  // stays as it is, and an empty directory becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  std::vector<std::string> names;
  std::vector<std::string> tables;
  // A failed listing gives an empty list rather than an error, so the value list simply shows
  // nothing.
  if (!ListFiles(path, names)) return tables;
  for (std::string& name : names)
    if (SameText(ExtractFileExt(name), ".dat")) tables.push_back(std::move(name));
  return tables;
}

void TVdbDatabaseDirectoryProperty::Edit() {
  std::string directory;
  // Only component 0 takes the chosen directory, even when several database components are
  // selected; a cancelled dialog changes nothing.
  if (ChooseDirectory(GetDesigner(), directory))
    Selected<DesignedDatabase>(*this, 0).Database().SetDirectory(directory);
  GetDesigner().Modified();
}
design::TPropertyAttributes TVdbDatabaseDirectoryProperty::GetAttributes() {
  return design::paDialog;
}

void TVdbDatabasePrivateDirProperty::Edit() {
  std::string directory;
  if (ChooseDirectory(GetDesigner(), directory))
    Selected<DesignedDatabase>(*this, 0).Database().SetPrivateDir(directory);
  GetDesigner().Modified();
}
design::TPropertyAttributes TVdbDatabasePrivateDirProperty::GetAttributes() {
  return design::paDialog;
}

void TVdbDataSetDatabaseNameProperty::Edit() {
  HostDialogService dialogs(GetDesigner().Dialogs());
  {
    TDatabaseNameDlg dialog(nullptr, dialogs);
    // The dialog opens with the first selected data set's name, but a confirmed name goes to every
    // selected one.
    dialog.SetDatabaseName(Selected<DesignedDataSet>(*this, 0).DataSet().DatabaseName());
    if (dialog.ShowModal() == ModalResult::Ok) {
      const std::string name = dialog.GetDatabaseName();
      for (int i = 0; i < PropCount(); ++i)
        Selected<DesignedDataSet>(*this, i).DataSet().SetDatabaseName(name);
    }
  }
  GetDesigner().Modified();
}
design::TPropertyAttributes TVdbDataSetDatabaseNameProperty::GetAttributes() {
  return design::paDialog;
}

design::TPropertyAttributes TVdbTableTableNameProperty::GetAttributes() {
  return design::paValueList | design::paSortList;
}
void TVdbTableTableNameProperty::GetValues(const std::function<void(const std::string&)>& proc) {
  // The list comes from the first selected table's DatabaseName only.
  const TVdbTable& table = Selected<DesignedTable>(*this, 0).Table();
  for (const std::string& name : TableFilesIn(DesignTableDirectory(table.DatabaseName())))
    proc(name);
}

design::TPropertyAttributes TVdbTableIndexNameProperty::GetAttributes() {
  return design::paValueList | design::paSortList;
}
void TVdbTableIndexNameProperty::GetValues(const std::function<void(const std::string&)>& proc) {
  // The choices are the index names of the first table's IndexDefs, in their stored order.
  IndexDefs& defs = Selected<DesignedTable>(*this, 0).Table().GetIndexDefs();
  for (int i = 0; i < defs.Count(); ++i) proc(defs.Items(i)->Name());
}

void TVdbBatchMoveFileNameProperty::Edit() {
  design::FileDialogOptions options;
  // Pairs of description and pattern, separated by '|'.
  options.filter =
      "Text files (*.txt)|*.txt|Comma separated text files (*.csv)|*.csv|XML files (*.xml)|*.xml|"
      "VireoDB tables (*.dat)|*.dat|dBase tables (*.dbf)|*.dbf";
  std::string path;
  if (GetDesigner().Dialogs().ChooseOpenFile(options, path))
    for (int i = 0; i < PropCount(); ++i) Selected<DesignedBatchMove>(*this, i).BatchMove().FileName = path;
  GetDesigner().Modified();
}
design::TPropertyAttributes TVdbBatchMoveFileNameProperty::GetAttributes() {
  return design::paDialog;
}

void TVdbEnumFieldProperty::GetValueList(std::vector<std::string>& list) {
  list.clear();
  try {
    design::DesignObject* source = nullptr;
    // The chain is component, then DataSource, then DataSet; a missing property or a null object
    // at either step leaves the list empty without an error.
    if (!GetComponent(0)->GetObjectProp("DataSource", source) || source == nullptr) return;
    design::DesignObject* dataSetObject = nullptr;
    if (!source->GetObjectProp("DataSet", dataSetObject) || dataSetObject == nullptr) return;
    TVdbDataSet* dataSet = AsVdbDataSet(dataSetObject);
    // This is thrown only to reach the catch below, which leaves the list empty.
    if (dataSet == nullptr) throw std::runtime_error("the data set is not a TVdbDataSet");
    // A closed data set's definitions are read from its table.
    if (!dataSet->Active()) dataSet->GetFieldDefs().Update();
    TVdbFieldDefs& defs = dataSet->FieldDefsVdb();
    for (int i = 0; i < defs.Count(); ++i)
      if (defs.Items(i)->DataTypeVdb() == TVdbDataType::dtEnum) list.push_back(defs.Items(i)->Name());
  } catch (const std::exception&) {
    // The list stays as far as it was filled.
  }
}

void TVdbSQLBuilderProperty::Edit() {
  TVdbQuery& query = Selected<DesignedQuery>(*this, 0).Query();
  // A copy that EditSQL edits in place; it is written back unconditionally at the end, so a
  // cancelled builder stores the text unchanged.
  std::string sql = query.SQL().Text();
  const std::string databaseName = query.DatabaseName();
  // Both callbacks capture databaseName by reference, which is valid because EditSQL runs and
  // returns within this method.
  TGetTableNamesProc tables = [&databaseName](std::vector<std::string>& list, bool) {
    list.clear();
    for (const std::string& name : TableFilesIn(DesignTableDirectory(databaseName)))
      list.push_back(name.substr(0, name.size() - ExtractFileExt(name).size()));
  };
  TGetFieldNamesProc fields = [&databaseName](const std::string& tableName,
                                              std::vector<std::string>& list) {
    list.clear();
    try {
      TVdbTable table;
      table.SetDatabaseName(databaseName);
      // Re-adds the extension that the table list stripped, so "Orders" opens "Orders.dat".
      table.SetTableName(tableName + ".dat");
      StringList names;
      table.GetFieldNames(names);
      for (int i = 0; i < names.Count(); ++i) list.push_back(names[i]);
    } catch (const std::exception&) {
      // No columns for a table that cannot be read.
    }
  };
  HostDialogService dialogs(GetDesigner().Dialogs());
  EditSQL(dialogs, sql, tables, fields, "", "", {});
  query.SetSQLText(sql);
  GetDesigner().Modified();
}
design::TPropertyAttributes TVdbSQLBuilderProperty::GetAttributes() { return design::paDialog; }
// The inspector shows this fixed placeholder instead of the statement.
std::string TVdbSQLBuilderProperty::GetValue() { return "(SQLBuilder)"; }

}  // namespace vdb
