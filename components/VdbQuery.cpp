/*
 * Implements TVdbQuery together with its link to a master data source. The statement handle lives
 * from the constructor to the destructor. Open (through CreateHandle) and ExecSQL both prepare on
 * demand through PrepareScope, send Params to the engine, then execute the statement. Changing SQL
 * goes through QueryChanged, which disconnects and reparses the parameters. Master record changes
 * reach RefreshParams through TQueryDataLink, which reopens the query.
 */
#include "components/VdbQuery.h"

#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/Format.h"
#include "components/SqlParamValue.h"
#include "components/TableMessages.h"
#include "components/VdbErrors.h"
#include "engine/api/VdbEng.h"

namespace vdb {

namespace {

// Unprepares the query at the end of the scope when the scope prepared it.
class PrepareScope {
 public:
  // prepared_ is true only when this scope did the preparing, so a query that was prepared
  // explicitly stays prepared after the scope ends.
  explicit PrepareScope(TVdbQuery& query) : query_(query), prepared_(!query.Prepared()) {
    if (prepared_) query_.Prepare();
  }
  ~PrepareScope() {
    if (prepared_) query_.UnPrepare();
  }
  PrepareScope(const PrepareScope&) = delete;
  PrepareScope& operator=(const PrepareScope&) = delete;

 private:
  TVdbQuery& query_;
  bool prepared_;
};

}  // namespace

DataSet* TQueryDataLink::GetDetailDataSet() { return &query_; }

void TQueryDataLink::ActiveChanged() {
  if (Active()) query_.RefreshParams();
}

void TQueryDataLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

void TQueryDataLink::RecordChanged(Field* field) {
  // Only a null field reopens the query; a change reported for one particular field does not.
  if (field == nullptr && Active()) query_.RefreshParams();
}

TVdbQuery::TVdbQuery(Component* owner) : TVdbDataSet(owner), params_(this), link_(*this) {
  sql_.OnChange = [this] { QueryChanged(); };
  stmt_ = static_cast<int8_t>(VdbStmtCreate());
}

TVdbQuery::~TVdbQuery() {
  // OnChange is cleared before Disconnect and the link is detached before the handle is deleted,
  // so no change event or master notification reaches a query that is being torn down.
  Destroying();
  sql_.OnChange = nullptr;
  Disconnect();
  link_.SetDataSource(nullptr);
  VdbStmtDelete(stmt_);
}

void TVdbQuery::SetDataSource(DataSource* value) {
  if (value != nullptr && IsLinkedTo(value))
    throw DatabaseError(vdb::Format(msg::SQueryCircularLink, {Name(), Name()}));
  link_.SetDataSource(value);
}

void TVdbQuery::SetSQL(const StringList& value) {
  // Returning on the same text leaves an open query open; any other text closes and unprepares it
  // first.
  if (value.Text() == sql_.Text()) return;
  Disconnect();
  StringList::UpdateScope update(sql_);
  sql_.Assign(value);
}

void TVdbQuery::SetSQLText(const std::string& text) {
  StringList lines;
  lines.SetText(text);
  SetSQL(lines);
}

void TVdbQuery::Prepare() {
  // Preparing again first releases the engine's previous preparation.
  if (prepared_) UnPrepare();
  int16_t r = VdbStmtSetSQLText(stmt_, sql_.Text().c_str());
  if (r < 0) RaisePrepareError(r);
  r = VdbStmtPrepare(stmt_, GetDirectory().c_str());
  if (r < 0) RaisePrepareError(r);
  prepared_ = true;
}

void TVdbQuery::RaisePrepareError(int16_t result) {
  // A syntax error says where in the text its token stands.
  int32_t row = 0;
  int32_t column = 0;
  // When the engine reports a position for an invalid query, the message with row and column is
  // raised; otherwise the general prepare message is raised.
  if (result == VDB_INVALID_QUERY && VdbStmtGetErrorPos(stmt_, row, column) == 0 && row > 0)
    VdbDatabaseErrorFmt(msg::SPreparingSqlAt, {row, column}, result);
  VdbDatabaseError(msg::SPreparingSql, result);
}

void TVdbQuery::UnPrepare() {
  prepared_ = false;
  VdbStmtUnPrepare(stmt_);
}

void TVdbQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TVdbQuery::ExecSQL() {
  CheckInactive();
  CheckDatabaseOpen();
  PrepareScope prepare(*this);
  DoSqlAction();
}

void TVdbQuery::DoSqlAction() {
  // Resetting first means a failure before execution leaves RowsAffected at 0.
  rowsAffected_ = 0;
  CheckDatabaseOpen();
  SetQueryParams();
  const int8_t r = VdbStmtExecute(stmt_, false);
  // Also a statement refused part way tells the records it changed before.
  rowsAffected_ = VdbStmtRowsAffected(stmt_);
  if (r < 0) VdbDatabaseError(msg::SExecutingSql, r);
  // A statement that gives a cursor runs here for its effect only.
  if (r > 0) VdbTableDelete(r);
}

void TVdbQuery::InternalOpen() {
  Assert(TableHandle() == 0, "TVdbQuery.InternalOpen: the query has a cursor already");
  TVdbDataSet::InternalOpen();
}

void TVdbQuery::CreateHandle() {
  rowsAffected_ = 0;
  if (sql_.Count() == 0) throw DatabaseError(msg::SNoSqlStatement);
  CheckDatabaseOpen();
  PrepareScope prepare(*this);
  // Master values are copied into the parameters before SetQueryParams sends them to the engine.
  if (link_.GetDataSource() != nullptr) SetParamsFromCursor();
  SetQueryParams();
  const int8_t h = VdbStmtExecute(stmt_, RequestLive);
  // Also a statement refused part way tells the records it changed before.
  if (h <= 0) rowsAffected_ = VdbStmtRowsAffected(stmt_);
  if (h < 0) VdbDatabaseError(msg::SOpeningQuery, h);
  if (h == 0) throw ENoResultSet(sql_.Text());
  SetTableHandle(h);
}

void TVdbQuery::SetQueryParams() {
  // Clears the parameters of the previous execution so that none of them carries over.
  if (const int16_t r = VdbStmtClearParams(stmt_); r < 0) VdbDatabaseError(msg::SOpeningQuery, r);
  for (int i = 0; i < params_.Count(); ++i) {
    const Param& param = *params_.Items(i);
    const SqlParamValue value = ToSqlParamValue(param);
    const int16_t r = VdbStmtSetParam(stmt_, param.Name().c_str(), value.text.c_str(),
                                      static_cast<int32_t>(value.text.size()), value.type);
    if (r < 0) throw DatabaseError(vdb::Format(msg::SInvalidParamValue, {param.Name(), value.text}));
  }
}

void TVdbQuery::SetParamsFromCursor() {
  DataSet* master = link_.GetDataSet();
  if (master == nullptr) return;
  master->GetFieldDefs().Update();
  for (int i = 0; i < params_.Count(); ++i) {
    Param& param = *params_.Items(i);
    // Parameters already bound keep their own value and are not overwritten from the master.
    if (param.Bound()) continue;
    param.AssignField(*master->FieldByName(param.Name()));
    // Resetting Bound marks the value as taken from the master, so the next open fills it from the
    // master again.
    param.SetBound(false);
  }
}

void TVdbQuery::RefreshParams() {
  ControlsDisabledScope controls(*this);
  DataSet* master = link_.GetDataSet();
  // No reopen happens while the master is inactive or in SetKey state.
  if (master != nullptr && master->Active() && master->State() != DataSetState::SetKey) {
    Close();
    Open();
  }
}

void TVdbQuery::QueryChanged() {
  const std::string text = sql_.Text();
  // While the component is being read, Params come from the stream, so only parsedText_ is rebuilt
  // and nothing is disconnected.
  if (HasFlag(ComponentFlag::Reading)) {
    parsedText_ = params_.ParseSQL(text, false);
    return;
  }
  Disconnect();
  if (ParamCheck || HasFlag(ComponentFlag::Designing)) {
    Params parsed;
    parsedText_ = parsed.ParseSQL(text, true);
    // The values of parameters whose names survive the reparse are copied over before the new list
    // replaces the old one.
    parsed.AssignValues(params_);
    params_.Assign(parsed);
  }
  DataEvent(vdb::DataEvent::PropertyChange, 0);
}

}  // namespace vdb
