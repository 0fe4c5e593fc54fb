/*
 * Dispatches the language's group-203 table members. DoTableOp reads the table number, decides
 * whether the call may act, and hands a TableCall to Run, which routes by F.SubCode to Navigation,
 * RecordOp, Marks, LocksAndTransactions, Indexes, Columns or Services, the last passing on to
 * FullText. Each member reads its own arguments through the TableCall readers first, so the
 * arguments are consumed even when nothing runs, and only then tests Exec() or valid. Answers go
 * into the frame's result, and storage-engine codes become evaluation errors through Error or
 * SetEvalError. FindRecByKey, the one exported routine, finds a record number by key text in a
 * named index or in the index of the table's access path.
 */
#include "engine/language/TableBuiltins.h"

#include <array>
#include <optional>

#include "engine/language/DataBuiltins.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratScan.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/Coding.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMath.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// Member codes of group 203.
enum TableOp : uint8_t {
  // Codes absent from this list (1, 24, 26, 30, 32, 57, 58, 67) fall to Run's default, pass
  // through Services to FullText, and leave the zero result that DoTableOp set.
  kFirstRec = 2,
  kLastRec = 3,
  kNextRec = 4,
  kPrevRec = 5,
  kFindRec = 6,
  kReadRec = 7,
  kWriteRec = 8,
  kDelRec = 9,
  kFileSize = 10,
  kIsMark = 11,
  kSetMark = 12,
  kDelMark = 13,
  kDelMarks = 14,
  kNMarks = 15,
  kDbName = 16,
  kLabel = 17,
  kTransOn = 18,
  kTransOff = 19,
  kRollBack = 20,
  kPrimFile = 21,
  kAccess = 22,
  kRegenAll = 23,
  kRecNo = 25,
  kIndName = 27,
  kIndDef = 28,
  kGenIndex = 29,
  kIndNo = 31,
  kEditOn = 33,
  kEditOff = 34,
  kSortMark = 35,
  kGetType = 36,
  kLabelNo = 37,
  kMaxLabel = 38,
  kLock = 39,
  kUnlock = 40,
  kRegenInd = 41,
  kGetField = 42,
  kSetField = 43,
  kNetUsers = 44,
  kSetAuto = 45,
  kFileMode = 46,
  kClearDat = 47,
  kDbDir = 48,
  kPutMarks = 49,
  kGetMarks = 50,
  kGetRec = 51,
  kPutRec = 52,
  kAndMarks = 53,
  kNotMarks = 54,
  kNewTable = 55,
  kSetRecord = 56,
  kScanRecs = 59,
  kMarkTable = 60,
  kConvBlob = 61,
  kSetFilter = 62,
  kDatToDbf = 63,
  kScanRec = 64,
  kMarkTableBits = 65,
  kIncField = 66,
  kFirstMark = 68,
  kNextMark = 69,
  kPassword = 70,
  kCipherKey = 71,
};

// The first index number of a table: 0 when it has the automatic record-id
// index, else 1.
uint8_t FirstIndexNo(const TVdbRelation& rel) { return rel.Indexes[0] != nullptr ? 0 : 1; }

// The number of the index of a table's access path: -1 for record-number
// order, -2 for marks order.
int32_t AccessIndexNo(const TVdbRelation& rel) {
  // Any other mode, index order included, answers CurrentIndex.
  switch (rel.AccessMode) {
    case NummerZgr:
      return -1;
    case MarkZgr:
      return -2;
    default:
      return rel.CurrentIndex;
  }
}

// One call of a group-203 member: the frame, the table and whether it may
// be used.
struct TableCall {
  // The frame whose arguments, SubCode and result every member uses.
  TFactorFrame& F;
  // The table number: the low byte of the first argument.
  FNr t = 0;
  bool valid = false;  // T names an open table and may be used

  // Side effects need both the global execute flag and a usable table; members that only answer
  // descriptor fields, such as RecNo or DbName, test valid alone.
  bool Exec() const { return ExecuteFlag && valid; }
  // Called only once Exec() or valid holds.
  TVdbRelation& Rel() const { return TableAt(t); }

  // Argument readers; each gives the neutral value after a failure.
  int32_t Number() {
    // NextParam takes the ',' and the next real argument; after a failure the error is pending and
    // 0 comes back, so callers test EvalErrorPending once all arguments are read.
    return NextParam(F, kVarTypeReal) ? ArgumentAsInteger(F) : 0;
  }
  std::string Text() {
    return NextParam(F, kVarTypeString) ? F.X.Text : std::string();
  }
  // An optional argument; present := whether it was given.
  int32_t OptNumber(int32_t absent, bool* present = nullptr) {
    // A pending error stops further parsing, and a ',' followed by an array token is left for
    // Variable to read.
    const bool given = !EvalErrorPending() && NextIsArgument() && OptionalParam(F, kVarTypeReal);
    if (present != nullptr) *present = given;
    // E.g. NewTable's OptNumber(1) with no argument given answers 1.
    return given ? ArgumentAsInteger(F) : absent;
  }
  std::string OptText() {
    const bool given =
        !EvalErrorPending() && NextIsArgument() && OptionalParam(F, kVarTypeString);
    return given ? F.X.Text : std::string();
  }
  // Whether a ',' follows that does not introduce an array argument (which
  // ends the optional arguments before it).
  static bool NextIsArgument() {
    // kTokAnd is the argument separator; without it no optional argument follows.
    if (PeekCode() != kTokAnd) return false;
    // Peeks one token past the ',' and restores EvalState.Pos, so nothing is consumed.
    const uint16_t pos = EvalState.Pos;
    ++EvalState.Pos;
    const bool array = PeekCode() == kTokArray;
    EvalState.Pos = pos;
    return !array;
  }

  // ',' and a variable argument: code 251 (array) or 255 (scalar).
  // isArray tells which; false after error 51 for any other token.
  bool Variable(uint16_t& varNo, bool& isArray) {
    // The separator is required here; ExpectCode raises the error when it is absent.
    if (!ExpectCode(kTokAnd)) return false;
    if (AcceptCode(kTokArray)) {
      varNo = ReadCodeWord();
      // The dimension count is read only to step past it.
      ReadCodeByte();  // dimension count
      isArray = true;
      return !EvalErrorPending();
    }
    if (AcceptCode(kTokVar)) {
      varNo = ReadCodeWord();
      isArray = false;
      return !EvalErrorPending();
    }
    // Missed is cleared so error 51 carries no detail text.
    Missed.clear();
    SetEvalError(51);
    return false;
  }

  void Error(int16_t e) {
    // Only positive codes become errors; 0 and negative values leave none.
    if (e > 0) SetEvalError(e);
  }

  void Run();
  void Navigation();
  void RecordOp();
  void Marks();
  void MarkVariable();
  void LocksAndTransactions();
  void Indexes();
  void IndexOp();
  void Columns();
  void Services();
  void FullText();
};

void TableCall::Navigation() {
  const uint8_t op = F.SubCode;
  if (!Exec()) return;
  int16_t e = 0;
  int32_t n = 0;
  // ErsteRecNr gives the first or the last record and NaechsteRecNr the next or the previous one;
  // any error code makes the answer 0 without raising it.
  if (op == kFirstRec || op == kLastRec) n = ErsteRecNr(t, op == kFirstRec, e);
  else n = NaechsteRecNr(t, op == kNextRec, e);
  SetIntegerResult(F, e == 0 ? n : 0);
}

// Reading, writing and deleting record n through the record buffer.
void TableCall::RecordOp() {
  const uint8_t op = F.SubCode;
  const int32_t n = Number();
  // ReadRec takes only n; WriteRec and DelRec take an optional flag, default 0, passed on to the
  // cursor notification or to PostRecord.
  const int32_t flag = op == kReadRec ? 0 : OptNumber(0);
  if (EvalErrorPending() || !Exec()) return;
  TVdbRelation& rel = Rel();
  // A table open only for reading takes no writes and no deletes; deleting
  // needs the open mode's delete right (writing its edit or append right,
  // checked below against the record count under the write lock).
  if (op != kReadRec &&
      ((rel.FileMode & 2) == 0 || (op == kDelRec && (rel.OpenMode & kOpenModeDelete) == 0))) {
    ClearResult(F);
    return;
  }
  // Writes and deletes of a number below 1 are error 49; a read of such a number is left to
  // ReadDat.
  if (n <= 0 && op != kReadRec) {
    Missed.clear();
    SetEvalError(49);
    return;
  }
  int16_t e = 0;
  if (op == kReadRec) {
    // The read lock is held to the end of this block and released after ReadDat.
    ScopedReadLock lock(t);
    rel.CurrentRecord = n;
    e = ReadDat(t);
  } else {
    ScopedWriteLock lock(t);
    // Rewriting an existing record needs the edit right, while a number past RecordCount is an
    // append and needs the append right; e.g. with 10 records, n = 10 checks edit and n = 11
    // checks append.
    if (op == kWriteRec &&
        (rel.OpenMode & (n <= rel.RecordCount ? kOpenModeEdit : kOpenModeAppend)) == 0) {
      ClearResult(F);
      return;
    }
    // The storage calls below take only t, so n reaches them through CurrentRecord.
    rel.CurrentRecord = n;
    if (op == kDelRec) {
      // DoSetDirtyBrowsersFlag holds flag != 0 only while DelRec runs and is restored when the
      // scope ends.
      ScopedValue<bool> notify(DoSetDirtyBrowsersFlag, flag != 0);
      e = DelRec(t, true, true, 0);
    } else if (n <= rel.RecordCount) {
      e = PostRecord(static_cast<int8_t>(t), static_cast<int16_t>(flag));
    } else {
      // The flag only tells the cursors; the record count always reaches
      // the header, or the next writer that re-reads it would lose the
      // appended record.
      ScopedValue<bool> notify(DoSetDirtyBrowsersFlag, flag != 0);
      SetAutoNum(t);
      e = AppendRec(t, true, 0);
    }
  }
  if (e != 0) {
    Error(e);
    return;
  }
  // The answer is CurrentRecord read after the storage call.
  SetIntegerResult(F, rel.CurrentRecord);
}

void TableCall::Marks() {
  const uint8_t op = F.SubCode;
  switch (op) {
    case kIsMark:
    case kSetMark:
    case kDelMark: {
      const int32_t n = Number();
      if (EvalErrorPending()) return;
      // The answer is n itself before Exec is tested, so a call that does not run still answers
      // its argument.
      SetIntegerResult(F, n);
      if (!Exec()) return;
      if (op == kIsMark) {
        SetIntegerResult(F, IsMark(t, n) ? 1 : 0);
      } else if (op == kSetMark) {
        // A record already marked is not marked again; markiere's code becomes the call's error.
        if (!IsMark(t, n)) Error(markiere(t, n));
      } else {
        loeschmark(t, n);
      }
      return;
    }
    case kDelMarks:
      if (!Exec()) return;
      killmark(t);
      SetIntegerResult(F, 1);
      return;
    case kNMarks: {
      const int32_t flag = OptNumber(0);
      if (EvalErrorPending() || !Exec()) return;
      SetIntegerResult(F, flag != 0 ? TableMarkCount(t) : AnzMarkiert(t));
      return;
    }
    case kSortMark: {
      const std::string order = Text();
      if (EvalErrorPending() || !Exec()) return;
      // SortMarkList reorders Rel().Marks by the order text; the answer is 1 on success, else 0
      // with the error raised.
      const int16_t e = SortMarkList(static_cast<int8_t>(t), order, Rel().Marks);
      SetIntegerResult(F, e == 0 ? 1 : 0);
      Error(e);
      return;
    }
    case kFirstMark:
      if (Exec()) SetIntegerResult(F, TheFirstMark(t));
      return;
    case kNextMark: {
      const int32_t n = Number();
      if (EvalErrorPending() || !Exec()) return;
      SetIntegerResult(F, TheNextMark(t, n));
      return;
    }
    default:
      // Codes 49 to 54, the members with a variable argument.
      MarkVariable();
      return;
  }
}

// 49 to 54: marks and records to and from a variable.
void TableCall::MarkVariable() {
  const uint8_t op = F.SubCode;
  uint16_t v = 0;
  bool isArray = false;
  if (!Variable(v, isArray)) return;
  const auto fileNo = static_cast<int8_t>(t);
  switch (op) {
    case kPutMarks:
      // Array forms get ExecuteFlag && valid, scalar forms ExecuteFlag alone.
      Error(isArray ? PutMarksFromArray(ExecuteFlag && valid, v, fileNo)
                    : PutMarksFromVar(ExecuteFlag, v, fileNo));
      return;
    case kGetMarks:
      SetIntegerResult(F, isArray ? GetMarksToArray(ExecuteFlag && valid, v, fileNo)
                                  : GetMarksToVar(ExecuteFlag, v, fileNo));
      return;
    case kGetRec:
    case kPutRec:
      // GetRec and PutRec act only on an array; a scalar variable is parsed and ignored.
      if (isArray) Error(CopyRecordArray(ExecuteFlag, v, fileNo, op == kGetRec));
      return;
    default:
      break;
  }
  // AndMarks, NotMarks.
  if (!isArray || !Exec()) return;
  // An array that is not numeric answers 44 as the value, not as an error.
  if (GetVarType(v) != kVarTypeReal) {
    SetIntegerResult(F, 44);
    return;
  }
  TVdbRelation& rel = Rel();
  if (op == kAndMarks) {
    MarkList kept;
    // Marks keep their order and survive only when InArray finds them in v; e.g. marks 3, 5, 9
    // with the array {5, 9} leave 5, 9.
    for (const int32_t n : rel.Marks)
      if (InArray(n, v)) kept.Append(n);
    rel.Marks = std::move(kept);
    SetIntegerResult(F, 0);
    return;
  }
  // NotMarks: the entries naming marked records are struck out, and the
  // records the array still names become the marks.
  auto* data = static_cast<uint8_t*>(GetArrayMemory(v));
  // Each element is 8 bytes holding a double.
  const int32_t count = GetArraySize(v) / 8;
  for (int32_t i = 0; data != nullptr && i < count; ++i) {
    const double x = DecodeDouble(data + 8 * i);
    // The first 0 ends the record numbers in the array.
    if (x == 0.0) break;
    // RROUND turns the element into a record number, e.g. 4.0 to 4; the element is overwritten in
    // the array's own memory, so the variable keeps the change.
    if (IsMark(t, RROUND(x))) EncodeDouble(data + 8 * i, -1.0);
  }
  // All marks are removed before the array is put back, so the answer is PutMarksFromArray's
  // result on the edited array.
  killmark(t);
  SetIntegerResult(F, PutMarksFromArray(true, v, fileNo));
}

void TableCall::LocksAndTransactions() {
  const uint8_t op = F.SubCode;
  switch (op) {
    case kLock: {
      // Both optional: write 0 asks a read lock and nonzero a write lock; mode 1 tries once, any
      // other mode waits, and mode 2 also honours a user break.
      const int32_t write = OptNumber(0);
      const int32_t mode = OptNumber(0);
      if (EvalErrorPending() || !Exec()) return;
      // NetError is reset so the answer reflects only this call.
      NetError = 0;
      if (mode == 1) {
        // One try: a lock that another station holds answers at once.
        if (!(write == 0 ? CheckRead(t) : CheckWrite(t)) && NetError == 0) NetError = 1;
      } else if (write == 0) {
        WaitRead(t);
      } else {
        WaitWrite(t);
      }
      if (mode == 2) {
        // A wait that the user broke off fails; the break flag is then set
        // as the break setting says, armed for the next wait.
        NetError = CTRLU ? 1 : 0;
        CTRLU = MustBreak;
      }
      SetIntegerResult(F, NetError == 0 ? 1 : 0);
      return;
    }
    case kUnlock: {
      const int32_t write = OptNumber(0);
      if (EvalErrorPending() || !Exec()) return;
      if (write == 0) EndRead(t);
      else EndWrite(t);
      // The answer comes from NetError as EndRead or EndWrite leave it, without a reset first.
      SetIntegerResult(F, NetError == 0 ? 1 : 0);
      return;
    }
    case kTransOn:
      // The transaction routines' own return values are the answers.
      if (Exec()) SetIntegerResult(F, StartTransAktion(t));
      return;
    case kTransOff:
      if (Exec()) SetIntegerResult(F, EndTransAktion(t));
      return;
    case kRollBack:
      if (Exec()) SetIntegerResult(F, StartRollBack(t));
      return;
    case kEditOn:
      if (Exec())
        SetIntegerResult(F,
                         !CheckLocalEdit(0, static_cast<int8_t>(t), 0) && !CheckEdit(t) ? 1 : 0);
      return;
    case kEditOff:
      if (!Exec()) return;
      EndEdit(t);
      ClearResult(F);
      return;
    case kNetUsers:
      if (Exec()) SetIntegerResult(F, NetUsers(t));
      return;
    default:
      return;
  }
}

// IndName, IndDef, RegenInd: index i of the table.
void TableCall::IndexOp() {
  const uint8_t op = F.SubCode;
  const int32_t i = Number();
  // IndDef's options come from two bits: bit value 1 clear gives true for the first, bit value 2
  // set gives true for the second; e.g. flags 3 gives false, true.
  const int32_t flags = OptNumber(0);
  // IndName and IndDef start from an empty string, which stays when the index is missing; RegenInd
  // keeps the zero result.
  if (op != kRegenInd) SetEmptyResult(F);
  if (EvalErrorPending() || !Exec()) return;
  TVdbRelation& rel = Rel();
  // IndexError is cleared so Error below raises only what this call's index routines set.
  IndexError = 0;
  // Index numbers start at FirstIndexNo: without the automatic index, i = 0 leaves the empty
  // answer and no error.
  if (i < FirstIndexNo(rel) || i > rel.LastIndex || rel.Indexes[i] == nullptr) return;
  const auto n = static_cast<uint8_t>(i);
  if (op == kIndName) {
    SetStringResult(F, rel.Indexes[n]->FileName);
  } else if (op == kIndDef) {
    SetStringResult(F, IndDefStr(t, n, (flags & 1) == 0, (flags & 2) != 0));
  } else {
    RebuildIndex(t, n, ProgressDefault);
    SetIntegerResult(F, 0);
  }
  Error(IndexError);
}

void TableCall::Indexes() {
  const uint8_t op = F.SubCode;
  switch (op) {
    case kAccess: {
      const std::string order = Text();
      if (EvalErrorPending() || !Exec()) return;
      SetAccess(t, order);
      // The answer is the access path after SetAccess: -1 or -2 for record-number or marks order,
      // else the index number.
      SetIntegerResult(F, AccessIndexNo(Rel()));
      return;
    }
    case kIndNo:
      if (Exec()) SetIntegerResult(F, AccessIndexNo(Rel()));
      return;
    case kIndName:
    case kIndDef:
    case kRegenInd:
      IndexOp();
      return;
    case kRegenAll:
      if (!Exec()) return;
      RegenIndex(t, ProgressDefault);
      // A table that host code is kept from is not rebuilt: the refusal is
      // the call's error.
      if (IndexError == kErrBulkCallRuns) Error(IndexError);
      return;
    case kGenIndex: {
      const std::string name = Text();
      std::string def = Text();
      const int32_t n = OptNumber(0);
      // GenIndex and SetAuto parse with valid alone and pass ExecuteFlag on, so the called routine
      // decides what to do when not executing.
      if (EvalErrorPending() || !valid) return;
      if (def.size() > 255) def.resize(255);
      // Any n above 0 is passed as true.
      SetIntegerResult(F, GenInd(ExecuteFlag, t, def, name, n > 0, ProgressDefault));
      return;
    }
    case kSetAuto: {
      const int32_t n = Number();
      if (EvalErrorPending() || !valid) return;
      SetIntegerResult(F, SetAutoCounter(ExecuteFlag, static_cast<int8_t>(t), n));
      return;
    }
    default:
      return;
  }
}

void TableCall::Columns() {
  const uint8_t op = F.SubCode;
  switch (op) {
    case kDbName:
    case kDbDir:
    case kFileMode:
      // These answer from the descriptor alone, so they need only valid, not ExecuteFlag.
      if (!valid) {
        SetEmptyResult(F);
      } else if (op == kDbName) {
        SetStringResult(F, Rel().FileName);
      } else if (op == kDbDir) {
        SetStringResult(F, Rel().Directory);
      } else {
        SetStringResult(F, MakeAllowedStr(t));
      }
      return;
    case kLabel: {
      const int32_t c = Number();
      bool given = false;
      const int32_t flag = OptNumber(0, &given);
      // Label needs only an open table to check the column, so an unknown column is error 83 even
      // without ExecuteFlag; Missed carries the column number for the message.
      if (EvalErrorPending() || OpenTable(t) == nullptr) return;
      const uint16_t col = RRecNr(t, c);
      if (col == 0) {
        Missed = std::to_string(c);
        SetEvalError(83);
        return;
      }
      // The second option is true only when the flag was given and equals 1.
      if (Exec()) SetStringResult(F, LabelString(t, col, given && flag == 1));
      return;
    }
    case kLabelNo: {
      const std::string name = Text();
      if (EvalErrorPending() || !Exec()) return;
      SetIntegerResult(F, VRecNr(t, RecNr(t, VLabString(name))));
      return;
    }
    case kMaxLabel:
      if (Exec()) SetIntegerResult(F, Rel().VisibleColumns);
      return;
    case kGetType:
    case kGetField:
    case kIncField: {
      const int32_t c = Number();
      // Only GetType takes the optional second number.
      const int32_t n = op == kGetType ? OptNumber(0) : 0;
      if (op != kIncField) SetEmptyResult(F);
      if (EvalErrorPending() || !Exec()) return;
      TVdbRelation& rel = Rel();
      // A column outside 1..ColumnCount leaves the empty result, or zero for IncField, with no
      // error.
      if (c < 1 || c > rel.ColumnCount) return;
      const auto col = static_cast<uint16_t>(c);
      if (op == kGetType) {
        SetStringResult(F, FieldType(t, col, static_cast<int16_t>(n)));
      } else if (op == kGetField) {
        std::string s;
        CopyRecToString(t, col, rel.RecordBuffer, s, rel.Columns);
        SetStringResult(F, s);
      } else {
        IncField(t, col);
      }
      return;
    }
    case kSetField: {
      const int32_t c = Number();
      std::string value = Text();
      if (EvalErrorPending()) return;
      // The answer is the value text whether or not the call runs.
      SetStringResult(F, value);
      if (!Exec()) return;
      TVdbRelation& rel = Rel();
      // A column out of range counts as error 44, like any other failed copy; only range overflow
      // names the column in Missed, with c - 1 because columns are numbered from 1.
      const uint16_t r =
          c < 1 || c > rel.ColumnCount
              ? 44
              : CopyStringToRec(t, static_cast<uint16_t>(c), rel.RecordBuffer, value, rel.Columns);
      if (r == kErrRangeOverflow) {
        Missed = LabString(rel.Columns[c - 1].Name);
        SetEvalError(kErrRangeOverflow);
      } else if (r != 0) {
        Missed.clear();
        SetEvalError(44);
      }
      return;
    }
    case kPrimFile:
      if (!Exec()) return;
      DoChangeFile(t);
      // The answer is FileNo as DoChangeFile leaves it.
      SetIntegerResult(F, FileNo);
      return;
    case kPassword:
      // The scrambled password is not handed out.
      SetEmptyResult(F);
      return;
    case kCipherKey:
      // Nor is the cipher key: 0.
      return;
    default:
      return;
  }
}

void TableCall::Services() {
  const uint8_t op = F.SubCode;
  switch (op) {
    case kNewTable: {
      const std::string name = Text();
      // start defaults to 1 and level to 0 when absent.
      const int32_t start = OptNumber(1);
      const int32_t level = OptNumber(0);
      if (EvalErrorPending() || !Exec()) return;
      SetIntegerResult(F, NewTable(static_cast<int8_t>(t), name, start,
                                   static_cast<int16_t>(level)));
      return;
    }
    case kSetRecord: {
      const int32_t u = Number();
      if (EvalErrorPending() || !Exec()) return;
      // The source table u must be open and differ from t, else error 58.
      if (OpenTable(u) == nullptr || u == t) {
        Missed.clear();
        SetEvalError(58);
        return;
      }
      SetRecord(static_cast<int8_t>(t), static_cast<int8_t>(u));
      return;
    }
    case kConvBlob: {
      const int32_t n = Number();
      if (EvalErrorPending() || !Exec()) return;
      ConvertBlob(t, n);
      SetIntegerResult(F, 0);
      return;
    }
    case kSetFilter: {
      const std::string a = Text();
      const std::string b = OptText();
      if (EvalErrorPending() || !Exec()) return;
      ClrFilter(t);
      // The filter is always cleared; a new range from a to b is set only under index access with
      // a nonempty a, so an empty a just clears it.
      if (Rel().AccessMode == IndexZgr && !a.empty()) {
        SetFirstInd(t, a);
        SetLastInd(t, b);
      }
      SetIntegerResult(F, 0);
      return;
    }
    case kDatToDbf: {
      const std::string file = Text();
      const int32_t a = OptNumber(0);
      const int32_t b = OptNumber(0);
      if (EvalErrorPending() || !Exec()) return;
      Error(ExportDbf(static_cast<int8_t>(t), file, static_cast<uint16_t>(a),
                      static_cast<uint16_t>(b)));
      return;
    }
    case kClearDat:
      if (Exec()) SetIntegerResult(F, ClearDat(static_cast<int8_t>(t)));
      return;
    default:
      FullText();
      return;
  }
}

void TableCall::FullText() {
  const uint8_t op = F.SubCode;
  if (op == kScanRecs || op == kScanRec) {
    const int32_t w = Number();
    const int32_t b = Number();
    if (EvalErrorPending()) return;
    // The third argument must start with a field-list token; anything else is error 44.
    if (!ExpectCode(kTokAnd)) return;
    if (PeekCode() != kTokFields) {
      Missed.clear();
      SetEvalError(44);
      return;
    }
    if (!EvalParam(F, kVarTypeString)) return;
    const std::string fields = F.X.Text;
    const std::string s1 = OptText();
    int32_t max = OptNumber(0);
    const std::string s2 = OptText();
    const int32_t w1 = OptNumber(0);
    const int32_t x = OptNumber(0);
    const int32_t w2 = OptNumber(0);
    const std::string s3 = OptText();
    if (EvalErrorPending() || !Exec()) return;
    const TVdbRelation* relTable = OpenTable(b);
    // w and b must be open and b must be a relation table, else error 58.
    if (OpenTable(w) == nullptr || relTable == nullptr || !relTable->IsRelTable) {
      Missed.clear();
      SetEvalError(58);
      return;
    }
    // A max of 0 or less, absent included, becomes the largest int32, i.e. no limit.
    if (max <= 0) max = 2147483647;
    const auto source = static_cast<int8_t>(t);
    // The arguments go in a different order from the one parsed: w2 before max and w1 after s2;
    // ScanRec takes the same first nine.
    const int32_t r =
        op == kScanRecs
            ? ScanRecs(source, fields, static_cast<int8_t>(b), static_cast<int8_t>(w), s1,
                       static_cast<uint16_t>(w2), max, s2, static_cast<uint16_t>(w1), x, s3,
                       ProgressDefault)
            : ScanRec(source, fields, static_cast<int8_t>(b), static_cast<int8_t>(w), s1,
                      static_cast<uint16_t>(w2), max, s2, static_cast<uint16_t>(w1));
    SetIntegerResult(F, r);
    return;
  }
  // Any other code reaching here leaves the zero result.
  if (op != kMarkTable && op != kMarkTableBits) return;
  const int32_t w = Number();
  const std::string condition = Text();
  TMarkBitsArgs args;
  args.ExtraChars = OptText();
  args.Operators = OptText();
  args.Mask = OptNumber(0);
  uint16_t v = 0;
  bool isArray = false;
  // Only MarkTableBits takes an array variable; NextIsArgument makes the optional readers above
  // stop before it.
  if (op == kMarkTableBits) {
    if (EvalErrorPending()) return;
    if (!Variable(v, isArray)) return;
    if (!isArray) {
      Missed.clear();
      SetEvalError(51);
      return;
    }
  }
  // Each relation-table slot is an optional number, 0 when absent.
  for (int8_t& rel : args.RelTables) rel = static_cast<int8_t>(OptNumber(0));
  if (EvalErrorPending() || !Exec()) return;
  if (op == kMarkTable) {
    SetIntegerResult(F, static_cast<int16_t>(MarkRecords(static_cast<int8_t>(t),
                                                         static_cast<int8_t>(w), condition,
                                                         args.ExtraChars, args.Operators,
                                                         args.RelTables, args.Mask)));
    return;
  }
  SetIntegerResult(F, MarkTableBits(static_cast<int8_t>(t), static_cast<uint8_t>(w), condition, v,
                                    args));
}

// Everything not listed below, including 55 to 64, goes to Services.
void TableCall::Run() {
  switch (F.SubCode) {
    case kFirstRec:
    case kLastRec:
    case kNextRec:
    case kPrevRec:
      Navigation();
      return;
    case kFindRec: {
      const std::string key = Text();
      const std::string name = OptText();
      const int32_t exact = OptNumber(0);
      if (EvalErrorPending() || !Exec()) return;
      int16_t e = 0;
      // FindRecByKey's error is raised after its answer is set, so a failed lookup answers 0 with
      // the error.
      SetIntegerResult(F, FindRecByKey(t, key, name, exact != 0, e));
      Error(e);
      return;
    }
    case kReadRec:
    case kWriteRec:
    case kDelRec:
      RecordOp();
      return;
    case kFileSize:
      if (Exec()) SetIntegerResult(F, Rel().RecordCount);
      return;
    case kRecNo:
      // RecNo needs only valid, not ExecuteFlag.
      if (valid) SetIntegerResult(F, Rel().CurrentRecord);
      return;
    case kIsMark:
    case kSetMark:
    case kDelMark:
    case kDelMarks:
    case kNMarks:
    case kSortMark:
    case kFirstMark:
    case kNextMark:
    case kPutMarks:
    case kGetMarks:
    case kGetRec:
    case kPutRec:
    case kAndMarks:
    case kNotMarks:
      Marks();
      return;
    case kLock:
    case kUnlock:
    case kTransOn:
    case kTransOff:
    case kRollBack:
    case kEditOn:
    case kEditOff:
    case kNetUsers:
      LocksAndTransactions();
      return;
    case kAccess:
    case kIndNo:
    case kIndName:
    case kIndDef:
    case kRegenInd:
    case kRegenAll:
    case kGenIndex:
    case kSetAuto:
      Indexes();
      return;
    case kDbName:
    case kDbDir:
    case kFileMode:
    case kLabel:
    case kLabelNo:
    case kMaxLabel:
    case kGetType:
    case kGetField:
    case kSetField:
    case kIncField:
    case kPrimFile:
    case kPassword:
    case kCipherKey:
      Columns();
      return;
    default:
      Services();
      return;
  }
}

// Group 203: '(' T, the member's arguments, ')'.
void DoTableOp(TFactorFrame& F) {
  if (!OpenParam(F, kVarTypeReal)) return;
  const int32_t n = ArgumentAsInteger(F);
  // Only the low byte of T is used; e.g. 258 names table 2.
  const auto t = static_cast<FNr>(n & 0xFF);
  const bool open = OpenTable(t) != nullptr;
  // When executing, a closed table is error 58 before any member argument is read.
  if (ExecuteFlag && !open) {
    Missed.clear();
    SetEvalError(58);
    return;
  }
  // Without ExecuteFlag the call is valid only in full evaluation mode with t open; members that
  // test valid alone can then still answer.
  TableCall call{F, t, ExecuteFlag ? open : (EvalState.Mode == kModeFull && open)};
  // Each member starts from the zero result and overwrites it as needed.
  SetZeroResult(F);
  call.Run();
  // CloseParam reads the ')' after the member's arguments; MarkNotConstant keeps the expression
  // from counting as constant.
  CloseParam();
  MarkNotConstant();
}

}  // namespace

int32_t FindRecByKey(FNr t, const std::string& key, const std::string& indexName, bool exact,
                     int16_t& error) {
  error = 0;
  TVdbRelation* open = OpenTable(t);
  if (open == nullptr) return 0;
  TVdbRelation& rel = *open;
  uint8_t index = 0;
  if (!indexName.empty()) {
    bool found = false;
    // The first index whose file name equals indexName, case ignored, is taken; the search stops
    // at LastIndex and at kMaxIndexes.
    for (unsigned i = FirstIndexNo(rel); i <= rel.LastIndex && i < kMaxIndexes; ++i) {
      if (rel.Indexes[i] != nullptr && StrCmpIAnsi(rel.Indexes[i]->FileName, indexName) == 0) {
        index = static_cast<uint8_t>(i);
        found = true;
        break;
      }
    }
    if (!found) {
      error = 87;
      return 0;
    }
  } else if (rel.AccessMode == IndexZgr) {
    index = rel.CurrentIndex;
  } else {
    error = 87;
    return 0;
  }
  // The index must be openable; its own error is preferred over 87.
  if (!CheckIndexOpen(t, index, false)) {
    error = IndexError != 0 ? IndexError : 87;
    return 0;
  }
  Index wanted;
  // The key text becomes an index key, kept as wanted and set as CurrentKey for suche_Index to
  // start from.
  StringToIndex(t, index, key, 0, wanted);
  rel.CurrentKey = wanted;
  suche_Index(t, index);
  error = IndexError;
  // A nonzero IndexResult answers 0, with error as IndexError left it.
  if (IndexResult != 0) return 0;
  const uint8_t* def = rel.Indexes[index]->Def();
  // suche_Index leaves the found key in CurrentKey; exact compares it with wanted under the index
  // definition and the table's string comparison, so any other key answers 0.
  if (exact && !Gleicher_Index(rel.CurrentKey, wanted, def, rel.StringCompare)) return 0;
  return rel.CurrentKey.RecNo;
}

// Until this runs, this module has no entry in FactorHandlers for group 203.
void InstallTableBuiltins() { FactorHandlers[kGroupTable] = DoTableOp; }

}  // namespace vdb
