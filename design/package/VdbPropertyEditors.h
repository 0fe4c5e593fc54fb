// The property editors the package adds to the host's object inspector:
// directory choosers for the database component, the database-name dialog
// for data sets, value lists of table files and index names for the table,
// of enumeration columns for the value set, the file chooser of the batch
// move and the SQL builder of the query. They hold no state of their own:
// each works on the components the host selected (GetComponent) and, after
// every dialog, tells the designer that the form was modified.
#pragma once

#include <string>
#include <vector>

#include "design/host/DesignIntf.h"

namespace vdb {

// The directory a design-time list of table files reads: the Directory of
// the first database component whose DatabaseName equals `databaseName`
// ignoring case, or, when there is none or its Directory is empty,
// `databaseName` itself.
std::string DesignTableDirectory(const std::string& databaseName);
// The names (extension included) of the "*.dat" entries in `directory`,
// sorted; empty when the directory does not exist.
std::vector<std::string> TableFilesIn(const std::string& directory);

class TVdbDatabaseDirectoryProperty : public design::StringProperty {
 public:
  using StringProperty::StringProperty;
  void Edit() override;
  design::TPropertyAttributes GetAttributes() override;
};

class TVdbDatabasePrivateDirProperty : public design::StringProperty {
 public:
  using StringProperty::StringProperty;
  void Edit() override;
  design::TPropertyAttributes GetAttributes() override;
};

class TVdbDataSetDatabaseNameProperty : public design::StringProperty {
 public:
  using StringProperty::StringProperty;
  void Edit() override;
  design::TPropertyAttributes GetAttributes() override;
};

class TVdbTableTableNameProperty : public design::StringProperty {
 public:
  using StringProperty::StringProperty;
  design::TPropertyAttributes GetAttributes() override;
  void GetValues(const std::function<void(const std::string&)>& proc) override;
};

class TVdbTableIndexNameProperty : public design::StringProperty {
 public:
  using StringProperty::StringProperty;
  design::TPropertyAttributes GetAttributes() override;
  void GetValues(const std::function<void(const std::string&)>& proc) override;
};

class TVdbBatchMoveFileNameProperty : public design::StringProperty {
 public:
  using StringProperty::StringProperty;
  void Edit() override;
  design::TPropertyAttributes GetAttributes() override;
};

class TVdbEnumFieldProperty : public design::DBStringProperty {
 public:
  using DBStringProperty::DBStringProperty;
  // The enumeration columns of the value set's data set, in column order;
  // never raises: a failure leaves what was listed so far.
  void GetValueList(std::vector<std::string>& list) override;
};

class TVdbSQLBuilderProperty : public design::StringProperty {
 public:
  using StringProperty::StringProperty;
  void Edit() override;
  design::TPropertyAttributes GetAttributes() override;
  // "(SQLBuilder)" instead of the statement.
  std::string GetValue() override;
};

}  // namespace vdb
