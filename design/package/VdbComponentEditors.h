// The component editors: the commands (verbs) the host's context menu shows
// for a table, a query and a database component. Each editor's own verbs
// follow its base's verbs (own verb k has index base count + k); lower
// indexes go to the base. After every verb the designer is told that the
// form was modified. Exceptions of the components pass to the host.
#pragma once

#include <string>

#include "design/host/DesignIntf.h"

namespace vdb {

class DialogService;
class TVdbTable;

// Shows the components' About box.
void AboutVireoDBDialog(DialogService& dialogs);

class TVdbTableEditor : public design::DataSetEditor {
 public:
  using DataSetEditor::DataSetEditor;
  int GetVerbCount() override;
  std::string GetVerb(int index) override;
  void ExecuteVerb(int index) override;

  void CreateNewTable();
  void SelectTable();
  void RestructureTable(bool newTable);
  void EditIndexes();
  void ImportTableProperties();

 private:
  TVdbTable& Table() const;
};

class TVdbQueryEditor : public design::DataSetEditor {
 public:
  using DataSetEditor::DataSetEditor;
  int GetVerbCount() override;
  std::string GetVerb(int index) override;
  void ExecuteVerb(int index) override;

  void ImportQueryProperties();
};

class TVdbDatabaseEditor : public design::ComponentEditor {
 public:
  using ComponentEditor::ComponentEditor;
  int GetVerbCount() override;
  std::string GetVerb(int index) override;
  void ExecuteVerb(int index) override;

  void SelectWorkingDir();
  void SelectPrivateDir();
};

}  // namespace vdb
