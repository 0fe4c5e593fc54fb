// The components as the host's designer sees them: each registered class
// has an adapter that owns one component instance (created in the designing
// state) and publishes its design-time properties by name. The package's
// editors take the adapters the host hands them back (dynamic_cast on the
// adapter types, which live in this package) to reach the components.
//
// Published properties (strings unless noted):
//   TVdbDatabase      DatabaseName, Directory, PrivateDir
//   TVdbTable         DatabaseName, TableName, IndexName, Active
//   TVdbQuery         DatabaseName, SQL (lines), Active
//   TVdbEnumValueSet  EnumField; DataSource (object)
//   TVdbBatchMove     FileName
//   TVdbStringField   FieldName
// Active reads and takes "True" / "False".
#pragma once

#include <memory>
#include <string>

#include "components/DataSource.h"
#include "design/host/DesignIntf.h"

namespace vdb {

class Component;
class TVdbBatchMove;
class TVdbDataSet;
class TVdbDatabase;
class TVdbEnumValueSet;
class TVdbQuery;
class TVdbTable;

// Owns one component of class `className`.
class DesignedComponent : public design::DesignObject {
 public:
  DesignedComponent(std::string className, std::unique_ptr<Component> component);
  ~DesignedComponent() override;

  std::string ClassName() const override { return className_; }
  std::string Name() const override;
  void SetName(const std::string& name) override;
  Component& Get() const { return *component_; }

 private:
  std::string className_;
  std::unique_ptr<Component> component_;
};

class DesignedDatabase : public DesignedComponent {
 public:
  DesignedDatabase();
  TVdbDatabase& Database() const;
  bool GetStrProp(const std::string& prop, std::string& value) const override;
  bool SetStrProp(const std::string& prop, const std::string& value) override;
};

// The common part of the table and the query (class TVdbDataSet).
class DesignedDataSet : public DesignedComponent {
 public:
  using DesignedComponent::DesignedComponent;
  TVdbDataSet& DataSet() const;
  bool InheritsFrom(const std::string& className) const override;
  bool GetStrProp(const std::string& prop, std::string& value) const override;
  bool SetStrProp(const std::string& prop, const std::string& value) override;
};

class DesignedTable : public DesignedDataSet {
 public:
  DesignedTable();
  TVdbTable& Table() const;
  bool GetStrProp(const std::string& prop, std::string& value) const override;
  bool SetStrProp(const std::string& prop, const std::string& value) override;
};

class DesignedQuery : public DesignedDataSet {
 public:
  DesignedQuery();
  TVdbQuery& Query() const;
  bool GetStrProp(const std::string& prop, std::string& value) const override;
  bool SetStrProp(const std::string& prop, const std::string& value) override;
};

// DataSource is the designed form's data source: an object with a
// class-typed property "DataSet". When that data set is one of ours, the
// value set's own source is bound to it; otherwise the value set keeps no
// source.
class DesignedEnumValueSet : public DesignedComponent {
 public:
  DesignedEnumValueSet();
  ~DesignedEnumValueSet() override;
  TVdbEnumValueSet& ValueSet() const;
  bool GetStrProp(const std::string& prop, std::string& value) const override;
  bool SetStrProp(const std::string& prop, const std::string& value) override;
  bool GetObjectProp(const std::string& prop, design::DesignObject*& value) const override;
  bool SetObjectProp(const std::string& prop, design::DesignObject* value) override;

 private:
  design::DesignObject* dataSource_ = nullptr;  // the host's; not owned
  DataSource source_;                           // bound to its data set
};

class DesignedBatchMove : public DesignedComponent {
 public:
  DesignedBatchMove();
  TVdbBatchMove& BatchMove() const;
  bool GetStrProp(const std::string& prop, std::string& value) const override;
  bool SetStrProp(const std::string& prop, const std::string& value) override;
};

class DesignedStringField : public DesignedComponent {
 public:
  DesignedStringField();
  bool GetStrProp(const std::string& prop, std::string& value) const override;
  bool SetStrProp(const std::string& prop, const std::string& value) override;
};

// The data set of `object` when it is one of our tables or queries;
// nullptr otherwise (also for nullptr).
TVdbDataSet* AsVdbDataSet(design::DesignObject* object);

}  // namespace vdb
