// TVdbQuery: the data set of an SQL statement of the engine's dialect. It
// owns one statement handle of the engine from construction to destruction,
// keeps the statement text in SQL and its parameters in Params, and opens
// over the table handle that executing the statement returns. Statements
// without a result run with ExecSQL.
//
// Preparing: Open and ExecSQL prepare the statement when it is not prepared
// and unprepare it afterwards, so a query not prepared explicitly is
// prepared anew each time. Changing SQL closes and unprepares the query and
// (with ParamCheck) rebuilds Params from the text, keeping the values of
// parameters whose names stay.
//
// Parameters go to the engine as a text and a type code (SqlParamValue.h).
// With a DataSource, parameters without a value take the value of the
// master's field of the same name, and the query reopens when the master
// moves.
//
// Engine failures raise EVireoDBError; opening a statement that gives no
// result set runs it and raises ENoResultSet with the statement text as
// message. RowsAffected tells how many records such a statement appended,
// changed or deleted, also one refused part way (the error raised).
#pragma once

#include <cstdint>
#include <string>

#include "components/DataLink.h"
#include "components/Params.h"
#include "components/StringList.h"
#include "components/VdbDataSet.h"

namespace vdb {

class DataSource;
class Stream;
class TVdbQuery;

class ENoResultSet : public DatabaseError {
 public:
  explicit ENoResultSet(const std::string& message) : DatabaseError(message) {}
};

// The query's link to the data source whose record fills its parameters.
class TQueryDataLink : public DetailDataLink {
 public:
  explicit TQueryDataLink(TVdbQuery& query) : query_(query) {}
  DataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(Field* field) override;

 private:
  TVdbQuery& query_;
};

class TVdbQuery : public TVdbDataSet {
 public:
  explicit TVdbQuery(Component* owner = nullptr);
  ~TVdbQuery() override;

  // The master data source; raises DatabaseError for one linked to this
  // query.
  DataSource* GetDataSource() override { return link_.GetDataSource(); }
  void SetDataSource(DataSource* value);
  bool Local() const { return true; }
  // Asks the engine for an editable cursor when the statement allows one.
  bool RequestLive = true;
  bool UniDirectional = false;
  // Rebuild Params when SQL changes.
  bool ParamCheck = true;
  Params& GetParams() { return params_; }
  void SetParams(const Params& value) { params_.Assign(value); }
  bool Prepared() const { return prepared_; }
  const StringList& SQL() const { return sql_; }
  // Nothing happens for the same text; otherwise the query is disconnected
  // and the lines replaced.
  void SetSQL(const StringList& value);
  void SetSQLText(const std::string& text);

  void Prepare();
  void UnPrepare();
  // Runs a statement that gives no result set (the query must be closed).
  void ExecSQL();
  // The records that the last ExecSQL, or the last Open that met a
  // statement without a result set, appended, changed or deleted; 0 after a
  // failure and after an Open that gave a result set.
  int RowsAffected() const { return rowsAffected_; }
  // Raises DatabaseError for an unknown name.
  Param* ParamByName(const std::string& name) { return params_.ParamByName(name); }
  void SetParamsList(const Params& list) { params_.AssignValues(list); }
  // Closes and unprepares.
  void Disconnect();

  // The stored form of Params (the "ParamData" property): written when
  // there are parameters.
  bool StoresParamData() const { return params_.Count() > 0; }
  void WriteParamData(Stream& stream) const { params_.Write(stream); }
  void ReadParamData(Stream& stream) { params_.Read(stream); }

 protected:
  void InternalOpen() override;
  void CreateHandle() override;

 private:
  friend class TQueryDataLink;

  void QueryChanged();
  void SetQueryParams();
  void SetParamsFromCursor();
  void RefreshParams();
  void DoSqlAction();
  // Raises the engine's failure `result` of preparing the statement.
  [[noreturn]] void RaisePrepareError(int16_t result);

  Params params_;
  int8_t stmt_ = 0;
  StringList sql_;
  std::string parsedText_;  // SQL with parameters replaced by '?'
  TQueryDataLink link_;
  bool prepared_ = false;
  int rowsAffected_ = 0;
};

}  // namespace vdb
