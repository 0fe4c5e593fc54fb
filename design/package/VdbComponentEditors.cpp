/*
 * Implements the context-menu verbs of the table, query and database editors and the About box
 * they share. Each editor counts its base's verbs first, passes lower indexes to the base, maps
 * the rest to its own actions, and then reports the form modified. Actions reach the component
 * through the host's adapter via Designed, which throws when the adapter has the wrong type. Forms
 * are opened through a HostDialogService built on the host's dialogs for that one call.
 */
#include "design/package/VdbComponentEditors.h"

#include <QLabel>

#include "components/FileNames.h"
#include "components/FilePaths.h"
#include "components/VdbDatabase.h"
#include "components/VdbDataSet.h"
#include "components/VdbTable.h"
#include "design/About.h"
#include "design/IndexManager.h"
#include "design/TableDesigner.h"
#include "design/VdbIndexTable.h"
#include "design/package/DesignedComponents.h"
#include "design/package/HostDialogService.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbFileServices.h"

namespace vdb {

namespace {

constexpr const char* kClosedTable = "Cannot perform this on a closed table";
constexpr const char* kTableFilter = "VireoDB Table (*.dat)|*.dat";

const char* const kTableVerbs[] = {"Create Table...", "Browse...", "Alter Table...",
                                   "Manage Indexes...", "About VireoDB"};
const char* const kQueryVerbs[] = {"Import BDE Query...", "About VireoDB..."};
const char* const kDatabaseVerbs[] = {"Database Directory...", "Private Directory...",
                                      "About VireoDB"};

// Turns a host object into the expected adapter type; a mismatch throws with the object's class
// name instead of returning null.
template <class T>
T& Designed(design::DesignObject& component) {
  auto* designed = dynamic_cast<T*>(&component);
  if (designed == nullptr)
    throw std::logic_error("component editor given a component of class " + component.ClassName());
  return *designed;
}

}  // namespace

void AboutVireoDBDialog(DialogService& dialogs) {
  TAboutFrm form(nullptr, dialogs);
  form.SetCaption("About VireoDB");
  // Labels are found by object name; a form without that label simply keeps its own text.
  if (auto* title = form.findChild<QLabel*>(QStringLiteral("TitleLabel")))
    title->setText(ToQt("VireoDB Components"));
  {
    // A temporary data set exists only to read the version text and is destroyed before the box is
    // shown.
    TVdbDataSet dataSet;
    if (auto* version = form.findChild<QLabel*>(QStringLiteral("VersionLabel")))
      version->setText(ToQt(dataSet.Version()));
  }
  form.ShowModal();
}

// ---------------------------------------------------------------------------
// The table editor.

TVdbTable& TVdbTableEditor::Table() const { return Designed<DesignedTable>(Component()).Table(); }

int TVdbTableEditor::GetVerbCount() { return DataSetEditor::GetVerbCount() + 5; }

std::string TVdbTableEditor::GetVerb(int index) {
  const int base = DataSetEditor::GetVerbCount();
  if (index < base) return DataSetEditor::GetVerb(index);
  const int own = index - base;
  // Indexes past the own verbs yield an empty string.
  return own < 5 ? kTableVerbs[own] : std::string();
}

void TVdbTableEditor::ExecuteVerb(int index) {
  const int base = DataSetEditor::GetVerbCount();
  if (index < base) {
    DataSetEditor::ExecuteVerb(index);
  } else {
    switch (index - base) {
      case 0: CreateNewTable(); break;
      case 1: SelectTable(); break;
      case 2: RestructureTable(false); break;
      case 3: EditIndexes(); break;
      case 4: {
        HostDialogService dialogs(GetDesigner().Dialogs());
        AboutVireoDBDialog(dialogs);
        break;
      }
      default: break;
    }
  }
  // Reached for every index, including unknown ones and cancelled dialogs, so the designer is
  // marked modified even when nothing changed.
  GetDesigner().Modified();
}

void TVdbTableEditor::CreateNewTable() {
  TVdbTable& table = Table();
  design::FileDialogOptions options;
  options.filter = kTableFilter;
  options.defaultExt = "dat";
  // The chooser starts in the directory of the named database component; when no such component
  // exists, the database name itself is used as the directory.
  if (TVdbDatabase* database = FindVdbDatabase(table.DatabaseName()))
    options.initialDir = database->Directory();
  else
    options.initialDir = table.DatabaseName();
  options.mustExist = true;
  design::DesignDialogs& host = GetDesigner().Dialogs();
  std::string path = table.TableName();
  // Repeats the chooser until the user picks a file that does not exist or agrees to overwrite
  // one; cancelling returns with the table unchanged.
  for (;;) {
    if (!host.ChooseSaveFile(options, path)) return;
    if (!Existiert(path) || host.AskYesNo("Table already exists, overwrite?")) break;
  }
  table.SetTableName(path);
  // Clears the field definitions so the table designer starts from an empty structure; the table
  // is opened only after the designer closes.
  table.FieldDefsVdb().Clear();
  RestructureTable(true);
  table.SetActive(true);
}

void TVdbTableEditor::SelectTable() {
  TVdbTable& table = Table();
  design::FileDialogOptions options;
  options.filter = kTableFilter;
  options.mustExist = true;
  std::string path;
  if (!GetDesigner().Dialogs().ChooseOpenFile(options, path)) return;
  // The table is closed before its names change and reopened on the chosen file, whose directory
  // becomes the database name and whose file name becomes the table name.
  if (table.Active()) table.Close();
  table.SetDatabaseName(ExtractFileDir(path));
  table.SetTableName(FileNameOf(path));
  table.Open();
}

void TVdbTableEditor::RestructureTable(bool newTable) {
  HostDialogService dialogs(GetDesigner().Dialogs());
  // Only an empty table name stops here; a table that is not active but has a name still goes to
  // the designer.
  if (Table().TableName().empty()) {
    dialogs.ShowMessage(nullptr, kClosedTable, BoxKind::Information);
    return;
  }
  TVdbTableDesigner designer(nullptr, dialogs, &Table());
  designer.SetNewTable(newTable);
  designer.ShowModal();
}

void TVdbTableEditor::EditIndexes() {
  HostDialogService dialogs(GetDesigner().Dialogs());
  TVdbTable& table = Table();
  if (!table.Active()) {
    dialogs.ShowMessage(nullptr, kClosedTable, BoxKind::Information);
    return;
  }
  // The index view wraps the table for the index manager and lives only for the modal call.
  TVdbIndexTable indexes(table);
  TIndexManagerFrm form(nullptr, dialogs);
  form.SetTable(&indexes);
  form.ShowModal();
}

void TVdbTableEditor::ImportTableProperties() {
  GetDesigner().Dialogs().ShowMessage("There is no BDE installed");
}

// ---------------------------------------------------------------------------
// The query editor.

int TVdbQueryEditor::GetVerbCount() { return DataSetEditor::GetVerbCount() + 2; }

std::string TVdbQueryEditor::GetVerb(int index) {
  const int base = DataSetEditor::GetVerbCount();
  if (index < base) return DataSetEditor::GetVerb(index);
  const int own = index - base;
  return own < 2 ? kQueryVerbs[own] : std::string();
}

void TVdbQueryEditor::ExecuteVerb(int index) {
  const int base = DataSetEditor::GetVerbCount();
  if (index < base) {
    DataSetEditor::ExecuteVerb(index);
  } else if (index == base) {
    ImportQueryProperties();
  } else if (index == base + 1) {
    HostDialogService dialogs(GetDesigner().Dialogs());
    AboutVireoDBDialog(dialogs);
  }
  GetDesigner().Modified();
}

void TVdbQueryEditor::ImportQueryProperties() {
  GetDesigner().Dialogs().ShowMessage("There is no BDE installed");
}

// ---------------------------------------------------------------------------
// The database editor.

int TVdbDatabaseEditor::GetVerbCount() { return ComponentEditor::GetVerbCount() + 3; }

std::string TVdbDatabaseEditor::GetVerb(int index) {
  const int base = ComponentEditor::GetVerbCount();
  if (index < base) return ComponentEditor::GetVerb(index);
  const int own = index - base;
  return own < 3 ? kDatabaseVerbs[own] : std::string();
}

void TVdbDatabaseEditor::ExecuteVerb(int index) {
  const int base = ComponentEditor::GetVerbCount();
  if (index < base) {
    ComponentEditor::ExecuteVerb(index);
  } else if (index == base) {
    SelectWorkingDir();
  } else if (index == base + 1) {
    SelectPrivateDir();
  } else if (index == base + 2) {
    HostDialogService dialogs(GetDesigner().Dialogs());
    AboutVireoDBDialog(dialogs);
  }
  GetDesigner().Modified();
}

void TVdbDatabaseEditor::SelectWorkingDir() {
  std::string directory;
  // A cancelled chooser leaves the database unchanged; otherwise the directory is set on the
  // component behind the adapter.
  if (GetDesigner().Dialogs().ChooseDirectory("Database Directory...", "", directory))
    Designed<DesignedDatabase>(Component()).Database().SetDirectory(directory);
}

void TVdbDatabaseEditor::SelectPrivateDir() {
  std::string directory;
  if (GetDesigner().Dialogs().ChooseDirectory("Private Directory...", "", directory))
    Designed<DesignedDatabase>(Component()).Database().SetPrivateDir(directory);
}

}  // namespace vdb
