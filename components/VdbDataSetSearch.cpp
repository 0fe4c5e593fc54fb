/*
 * Turns key fields and values into engine search conditions, and gives TVdbDataSet its search,
 * locate, lookup, evaluation and bulk-replace operations on top of the engine's table calls.
 * BuildLocateSearch joins one literal test per field with "and" and adds a mode word; LocateRecord
 * hands both to VdbTableMark, and Locate and Lookup both go through it. FindRecord steps either
 * through the data set's own filtered GetRecord or through FindStep on the engine cursor. The
 * evaluation methods compile text into a 256-byte buffer and put the engine cursor on the active
 * record before evaluating. Replace builds a "name:=expression" list, has the engine check and
 * apply it, then re-reads, also after a failure.
 */
#include "components/VdbDataSetSearch.h"

#include <vector>

#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/StringList.h"
#include "components/TextConversions.h"
#include "components/VdbDataSet.h"
#include "components/VdbErrors.h"
#include "components/VdbFieldDefs.h"
#include "engine/api/VdbEng.h"

namespace vdb {

namespace {

// A key value stands in the condition as a literal of the expression
// language, which has no escapes: a text is delimited by a quote it does not
// hold, and a bare value (number, date, time, enumeration value, boolean)
// may hold nothing that could end it and start another part of the
// condition. Anything else is refused rather than handed to the engine.
[[noreturn]] void InvalidKey(const std::string& name, const std::string& text) {
  RaiseDatabaseError(Format("'%s' is not a valid search value for field %s", {text, name}));
}

// Double quotes are used unless the text holds one, then single quotes: `O"Neil` becomes
// `'O"Neil'`. A text holding both kinds is refused, and InvalidKey never returns, so control
// cannot fall off the end.
std::string QuotedKey(const std::string& name, const std::string& text) {
  if (text.find('"') == std::string::npos) return '"' + text + '"';
  if (text.find('\'') == std::string::npos) return '\'' + text + '\'';
  InvalidKey(name, text);
}

// Returns the text unchanged or raises. Bytes 0xC0 and above pass, bytes 0x80 to 0xBF do not:
// "12.5" and "2024-01-02" pass, while "1 or 1" is refused at the space.
std::string BareKey(const std::string& name, const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                         (c >= 'a' && c <= 'z') || u >= 0xC0 || c == '.' || c == ',' || c == ':' ||
                         c == '_' || c == '-' || c == '+' || c == '/';
    if (!allowed) InvalidKey(name, text);
  }
  return text;
}

}  // namespace

// With keyFields "Name;City", the values ["Smith", ""] and the partial-key option, the result is
// `$Name = "Smith*" and not $City`. A value that is not an array is used for every field. A
// trailing ';' or empty keyFields gives an empty name, which FieldByName must then accept.
TLocateSearch BuildLocateSearch(TVdbFieldDefs& fields, const FormatSettings& settings,
                                const std::string& keyFields, const Variant& keyValues,
                                LocateOptions options, bool syncCursor) {
  TLocateSearch search;
  const bool partial = (options & kLocatePartialKey) != 0;
  size_t start = 0;
  // The test is `<=` so the last segment, which ends at size(), still runs; start then becomes
  // size()+1 and the loop stops.
  for (size_t index = 0; start <= keyFields.size(); ++index) {
    size_t end = keyFields.find(';', start);
    if (end == std::string::npos) end = keyFields.size();
    const std::string name = Trim(keyFields.substr(start, end - start));
    start = end + 1;
    // Too few array elements raise an error. Extra elements are ignored.
    if (keyValues.IsArray() && index >= keyValues.Elements().size())
      RaiseDatabaseError(Format("No search value for field %s", {name}));
    const Variant& value = keyValues.IsArray() ? keyValues.Elements()[index] : keyValues;
    const std::string text = value.ToText(settings);
    // Every name must be a column, also where its value is empty.
    const TVdbDataType type = fields.FieldByName(name)->DataTypeVdb();
    std::string part;
    if (text.empty())
      part = "not $" + name;
    else if (type == TVdbDataType::dtString)
      part = "$" + name + " = " + QuotedKey(name, partial ? text + "*" : text);
    else
      part = "$" + name + " = " + BareKey(name, text);
    if (!search.Condition.empty()) search.Condition += " and ";
    search.Condition += part;
  }
  // The base is 5 when the cursor follows the match and 4 otherwise, with 0x20 for a partial key
  // and 0x10 for case-insensitive. For example, 5|0x20|0x10 gives 0x35.
  search.Mode = static_cast<int16_t>((syncCursor ? 5 : 4) | (partial ? 0x20 : 0) |
                                     ((options & kLocateCaseInsensitive) ? 0x10 : 0));
  return search;
}

// Splits at commas outside quotes and keeps the quotes and spaces in the item. For `x,'a,b'` the
// calls give "x" (position 2), then "'a,b'" (position 8), then false. An empty item also returns
// false, so "a,,b" stops after "a".
bool NextListItem(const std::string& text, size_t& position, std::string& item) {
  bool inSingle = false, inDouble = false;
  size_t i = position;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'')
      inSingle = !inSingle;
    else if (c == '"')
      inDouble = !inDouble;
    else if (c == ',' && !inSingle && !inDouble)
      break;
  }
  item = position < text.size() ? text.substr(position, i - position) : std::string();
  position = i + 1;
  return !item.empty();
}

// ---------------------------------------------------------------------------
// TVdbDataSet: search, locate and replace.

namespace {

constexpr const char* SLocating = "Locating in dataset %s";
constexpr const char* SEvaluatingCondition = "Evaluating condition '%s'";
constexpr const char* SEvaluatingExpression = "Evaluating expression '%s'";
constexpr const char* SCheckingReplacement = "Checking replacement expression %s";
constexpr const char* SCheckingFilter = "Checking filter expression %s";
constexpr const char* SReplacing = "Replacing %s";
constexpr const char* SFieldsDifferFromExpressions =
    "Number of fields differs from number of expressions";

// Compiled conditions and expressions take at most 255 bytes (the engine
// writes maxLen + 1).
constexpr int32_t kCompiledMax = 255;

}  // namespace

void TVdbDataSet::CursorToActiveRecord() {
  // An empty data set has no active record: its zero-filled buffer would put
  // the cursor "on a record", and the next re-read would show a phantom.
  if (!IsEmpty()) InternalSetToRecord(ActiveBuffer());
}

// A miss on the unfiltered path records which end was reached in cursorEdge_ (2 going forward, 1
// going back). A hit clears it. On a miss the engine cursor goes back to the active record.
bool TVdbDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  if (!filterDataValid_) UpdateFilter();
  bool found;
  if (Filtered()) {
    if (restart) {
      if (goForward)
        InternalFirst();
      else
        InternalLast();
    }
    found =
        GetRecord(TempBuffer(), goForward ? GetMode::Next : GetMode::Prior, true) == GetResult::OK;
  } else {
    found = FindStep(goForward ? 1 : -1, restart) >= 0;
    if (!found) cursorEdge_ = goForward ? 2 : 1;
  }
  if (found) {
    cursorEdge_ = 0;
    Resync(kResyncExact | kResyncCenter);
    SetFound(true);
  } else {
    CursorToActiveRecord();
  }
  DoAfterScroll();
  return found;
}

// Repeats the engine step until OnFilterRecord accepts the record or the engine returns a negative
// result. restart affects only the first step; later steps move by distance from where the cursor
// is. The int32 result is narrowed to int16.
int16_t TVdbDataSet::FindStep(int distance, bool restart) {
  int32_t result;
  bool accept;
  do {
    if (Filter().empty()) {
      if (restart)
        result = distance > 0 ? VdbTableFirst(tableHandle_) : VdbTableLast(tableHandle_);
      else
        result = VdbTableMoveBy(tableHandle_, distance);
    } else {
      // The filter's matches are the cursor's search marks.
      result = VdbTableGotoMark(tableHandle_, distance, restart);
    }
    restart = false;
    accept = true;
    if (OnFilterRecord() && result >= 0) {
      FetchRecord(TempBuffer());
      // While the handler runs, the state is Filter and filterBuffer_ points at the fetched
      // record, so field reads see the candidate and not the active record.
      TempState filtering(*this, DataSetState::Filter);
      filterBuffer_ = TempBuffer();
      OnFilterRecord()(*this, accept);
    }
  } while (!accept && result >= 0);
  return static_cast<int16_t>(result);
}

bool TVdbDataSet::LocateRecord(const std::string& keyFields, const Variant& keyValues,
                               LocateOptions options, bool syncCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  const TLocateSearch search =
      BuildLocateSearch(FieldDefsVdb(), Format(), keyFields, keyValues, options, syncCursor);
  // A negative result raises. Above zero means a record matched and zero means none did.
  const int32_t result = VdbTableMark(tableHandle_, search.Condition.c_str(), search.Mode, nullptr);
  if (result < 0) VdbDatabaseErrorFmt(SLocating, {Name()}, result);
  if (result > 0 && syncCursor) cursorEdge_ = 0;
  return result > 0;
}

bool TVdbDataSet::Locate(const std::string& keyFields, const Variant& keyValues,
                         LocateOptions options) {
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, keyValues, options, true);
  // BeforeScroll always fires, but AfterScroll and the re-read happen only on a match.
  if (found) {
    Resync(kResyncExact | kResyncCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TVdbDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                            const std::string& resultFields) {
  Variant result = Variant::Null();
  // The engine cursor moves to the match, but there is no Resync, so the active record stays where
  // it was. The options are 0: exact and case-sensitive. Returns Null when nothing matches.
  if (LocateRecord(keyFields, keyValues, 0, true)) {
    // Calculated fields are filled into TempBuffer under CalcFields state, so GetFieldValue reads
    // the located record.
    TempState calculating(*this, DataSetState::CalcFields);
    GetRecord(TempBuffer(), GetMode::Current, true);
    CalculateFields(TempBuffer());
    result = GetFieldValue(resultFields);
  }
  return result;
}

bool TVdbDataSet::IsConditionValid(const std::string& condition) {
  CheckActive();
  uint8_t compiled[kCompiledMax + 1] = {};
  int16_t result = VdbTokenizeSelection(tableHandle_, compiled, kCompiledMax, condition.c_str());
  // A positive tokenizer result counts as failure too, reported with code -44. Negative codes are
  // passed on as they are.
  if (result > 0) VdbDatabaseErrorFmt(SEvaluatingCondition, {condition}, -44);
  if (result < 0) VdbDatabaseErrorFmt(SEvaluatingCondition, {condition}, result);
  CursorToActiveRecord();
  result = VdbEvalSelection(tableHandle_, compiled);
  if (result < 0) VdbDatabaseErrorFmt(SEvaluatingCondition, {condition}, result);
  // Negative results have raised by now, so any positive result gives false.
  return result == 0;
}

int16_t TVdbDataSet::EvalSelection(const uint8_t* compiled) {
  CheckActive();
  // While editing or inserting, the unsaved active buffer is copied to the engine so that the
  // condition sees the pending values.
  if (State() == DataSetState::Edit || State() == DataSetState::Insert)
    VdbTableSetRecord(tableHandle_, ActiveBuffer(), recordSize_);
  else
    CursorToActiveRecord();
  return VdbEvalSelection(tableHandle_, compiled);
}

std::string TVdbDataSet::CalcExpressionAsString(const std::string& expression) {
  CheckActive();
  uint8_t compiled[kCompiledMax + 1] = {};
  int16_t result = VdbTokenize(tableHandle_, compiled, kCompiledMax, expression.c_str());
  if (result > 0) VdbDatabaseErrorFmt(SEvaluatingExpression, {expression}, -7);
  if (result < 0) VdbDatabaseErrorFmt(SEvaluatingExpression, {expression}, result);
  // The value belongs to the active record, as for IsConditionValid: a
  // Lookup or a failed search may have left the cursor elsewhere.
  CursorToActiveRecord();
  char text[256] = {};
  // The zero-filled 256-byte buffer with a 255 limit keeps the text terminated.
  result = VdbSolve(tableHandle_, text, compiled, 255, 2);
  if (result != 0) VdbDatabaseErrorFmt(SEvaluatingExpression, {expression}, result);
  return text;
}

// For fieldNames "Price,Qty" and expressions "$Price*2,0", the list becomes
// "Price:=$Price*2,Qty:=0". The counts must match after parsing, or an error is raised.
int32_t TVdbDataSet::Replace(const std::string& condition, const std::string& fieldNames,
                             const std::string& expressions) {
  CheckActive();
  int32_t changed = 0;
  try {
    StringList names;
    names.SetCommaText(fieldNames);
    std::vector<std::string> values;
    size_t position = 0;
    std::string item;
    while (NextListItem(expressions, position, item)) values.push_back(item);
    if (static_cast<size_t>(names.Count()) != values.size())
      RaiseDatabaseError(SFieldsDifferFromExpressions);
    std::string list;
    for (int i = 0; i < names.Count(); ++i) {
      if (i > 0) list += ",";
      list += names[i] + ":=" + values[static_cast<size_t>(i)];
    }
    // The engine replaces in its current table only: this data set's table
    // becomes current (another data set may have been used since).
    int16_t result = VdbSetPrimaryTable(tableHandle_);
    if (result < 0) VdbDatabaseErrorFmt(SReplacing, {list}, result);
    result = VdbTableCheckReplacement(tableHandle_, list.c_str());
    if (result < 0) VdbDatabaseErrorFmt(SCheckingReplacement, {list}, result);
    uint8_t compiled[kCompiledMax + 1] = {};
    result = VdbTokenizeSelection(tableHandle_, compiled, kCompiledMax, condition.c_str());
    // The condition is compiled here only to check it before any record changes. VdbTableReplace
    // takes the condition text itself, and positive tokenizer results are not refused here.
    if (result < 0) VdbDatabaseErrorFmt(SCheckingFilter, {condition}, result);
    // The progress scope spans the engine's replace, which reports through ProgressCallback.
    ProgressScope progress(*this);
    changed =
        VdbTableReplace(tableHandle_, condition.c_str(), list.c_str(), ProgressCallback, false);
    if (changed < 0) VdbDatabaseErrorFmt(SReplacing, {list}, changed);
  } catch (...) {
    // The records changed before a failure stay changed: show them, but
    // report the failure, not a failure of the re-read.
    try {
      Resync(0);
    } catch (...) {
    }
    throw;
  }
  // Changed records are re-read into the data set's buffers.
  Resync(0);
  return changed;
}

}  // namespace vdb
