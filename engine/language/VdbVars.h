// The language's variables: the variable classes, their type codes, and the
// value operations that the compiler, the interpreter and the built-ins call
// with a variable number; the process-wide variable table with its numbering,
// declarations, name look-up and scopes; the eight system variables; the
// registry of procedures (jobs) and modules; and the record of the last
// expression error with its position.
//
// (section: type codes) holds the 16-bit type codes that values and
// variables carry; the classes and operations follow in their own sections.
//
// Ownership: the table owns every variable object it lists, except through
// reference entries (a VAR parameter during a call), which point at the
// caller's variable and never free it. Jobs own their parameter lists; the
// module list owns its names. Everything here is process-global and used from
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/VdbText.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Type codes (16-bit unsigned). The same codes tag typed values (TVdbVariant)
// and the old (type word, buffer) result form.
// (section: type codes)
constexpr uint16_t kVarTypeNone = 0;         // no value
constexpr uint16_t kVarTypeString = 1;       // text
constexpr uint16_t kVarTypeReal = 3;         // double
constexpr uint16_t kVarTypeDef = 11;         // definition: p-code evaluated on read
constexpr uint16_t kVarTypeInt32 = 16;       // 32-bit signed integer
constexpr uint16_t kVarTypeObject = 32;      // object id
constexpr uint16_t kVarTypeFirstClass = 1000;  // first code of a registered class

// Codes that only variables use.
constexpr uint16_t kVarTypeInt16 = 2;   // 16-bit integer ("Error", "ToMargin")
constexpr uint16_t kVarTypeBits = 33;   // bit array (arrays only)
constexpr uint16_t kVarTypeMarks = 34;  // mark list

// True for 32 and every code of 1000 and above.
bool IsClassType(uint16_t Code);
// "STRING" for 1, "REAL" for 3, "OBJECT" for 32 and class codes, otherwise
// "<Unknown type>".
std::string GetTypeName(uint16_t Code);

// ---------------------------------------------------------------------------
// Variable classes.
// (section: variable classes)

// Shape of an array. Its stored form is 49 bytes, little-endian: the ten
// bounds at offset 0 (4 bytes each), ElemSize at 40, TotalSize at 44,
// DimCount at 48. Dims here is 0-based: Dims[0] is the bound of the first
// dimension (indexes run from 0 to the bound).
struct ArrayRec {
  int32_t Dims[10] = {};
  int32_t ElemSize = 0;   // 4 strings, 1 bit arrays, 8 otherwise
  int32_t TotalSize = 0;  // bytes of the element buffer
  uint8_t DimCount = 0;   // 1..10
};
constexpr int kMaxArrayDims = 10;
constexpr int kArrayRecSize = 49;

void StoreArrayRec(const ArrayRec& Shape, uint8_t* Out49);
ArrayRec LoadArrayRec(const uint8_t* In49);
// Computes ElemSize and TotalSize of an array of type Type from DimCount and
// Dims: 0 on success, 127 when the buffer would pass 2147483647 bytes, -1
// for a dimension count outside 1..10 or a negative bound.
int16_t SizeArrayRec(ArrayRec& Shape, uint16_t Type);
// True when Shape is what SizeArrayRec makes for Type (unused bounds aside).
bool ValidArrayRec(const ArrayRec& Shape, uint16_t Type);

// Raised by the scalar setters for a value of the wrong type; the value
// operations by number turn it into error 44.
class EIncompatibleTypes : public std::runtime_error {
 public:
  EIncompatibleTypes() : std::runtime_error("Incompatible types") {}
};

class TVdbVariable {
 public:
  TVdbVariable(const std::string& Name, uint16_t Type, uint8_t Module);
  // Reads the description that WriteToRamFile wrote; a failed read leaves
  // RamFileResult non-zero.
  explicit TVdbVariable(RamFile& F);
  virtual ~TVdbVariable() = default;
  TVdbVariable(const TVdbVariable&) = delete;
  TVdbVariable& operator=(const TVdbVariable&) = delete;

  std::string Name;     // as declared; compared exactly
  uint8_t Module = 0;   // module that declared it; 0 system and input variable
  uint16_t VarType = 0;

  // True for an array; every other variable is a scalar (TVdbSingleVariable
  // or its subclass), which AsSingle / AsArray below rely on.
  virtual bool IsArray() const { return false; }

  // Scalars only; the base and arrays raise EAssertionFailed.
  virtual void ReadValueFromRamFile(RamFile& F);
  // Name, VarType, Module; subclasses append their own fields.
  virtual void WriteToRamFile(RamFile& F) const;
  virtual void WriteValueToRamFile(RamFile& F) const;
};

class TVdbSingleVariable : public TVdbVariable {
 public:
  TVdbSingleVariable(const std::string& Name, uint16_t Type, uint8_t Module, TableSet Files);
  explicit TVdbSingleVariable(RamFile& F);
  // A MARKS variable frees its list; a class type releases the object
  // reference it holds (VariableHooks.DecObjRefCounter).
  ~TVdbSingleVariable() override;

  TableSet Files = 0;   // tables the definition reads
  std::string Text;     // string value, or p-code of a definition (type 11)
  uint8_t Value[8] = {};  // double, 16-bit integer or object id (low bytes)
  // The list of a MARKS variable; null until first used by a transfer.
  std::unique_ptr<MarkList> Marks;

  int16_t GetInt16Value() const;
  double GetDoubleValue() const;
  int32_t GetObjectValue() const;
  const std::string& GetStringValue() const { return Text; }
  // Text cut to 255, then to MaxLen.
  void GetShortStringValue(std::string& S, int MaxLen) const;
  // A scalar bit variable has no value: raises EAssertionFailed.
  bool GetBitValue() const;

  // Types 1 and 11 store into Text; others raise EIncompatibleTypes.
  void SetStringValue(const std::string& S);
  void SetShortStringValue(const std::string& S);  // S cut to 255
  // Types 3 and 32 store the double's 8 bytes; others raise
  // EIncompatibleTypes. No object reference is taken or released.
  void SetDoubleValue(double D);
  // Type 2: the integer; 3: as a double; 1: EIncompatibleTypes; others
  // EAssertionFailed.
  void SetInt16Value(int16_t I);
  // Type 2: low 16 bits; 3: as a double; class types: swaps the reference
  // (old released, new taken) when the id changes; others EAssertionFailed.
  void SetObjectValue(int32_t Id);

  // The MARKS list, created empty when there is none yet.
  MarkList& MarkListRef();

  void ReadValueFromRamFile(RamFile& F) override;
  void WriteToRamFile(RamFile& F) const override;
  void WriteValueToRamFile(RamFile& F) const override;
};

// A defined variable with the running statistic of the compiler's hidden
// statistic variables. The statistic fields are never stored in files.
class TVdbDefVariable : public TVdbSingleVariable {
 public:
  TVdbDefVariable(const std::string& Name, uint16_t Type, uint8_t Module, TableSet Files);
  explicit TVdbDefVariable(RamFile& F);

  uint8_t HasValue = 0;
  double Sum = 0;
  double Count = 0;
};

// An array. Data holds TotalSize bytes, zero at creation: 8-byte numbers,
// bits (bit n in byte n / 8), or for a string array TotalSize / 4 elements
// of type TStrElem (nullptr = the empty string), owned by the array.
using TStrElem = std::string*;

class TVdbArrayVariable : public TVdbVariable {
 public:
  // Raises EAssertionFailed for a shape that ValidArrayRec refuses, and
  // std::bad_alloc when the buffer cannot be had.
  TVdbArrayVariable(const std::string& Name, uint16_t Type, uint8_t Module, const ArrayRec& Shape);
  // Reads the description; a shape that does not fit the type leaves the
  // array without a buffer (TotalSize 0) and ShapeRefused set.
  explicit TVdbArrayVariable(RamFile& F);
  ~TVdbArrayVariable() override;

  bool IsArray() const override { return true; }

  void* Data = nullptr;
  ArrayRec Shape;
  bool ShapeRefused = false;

  // Forgets every string of a string array; zero-fills any other.
  void Clear();
  // Bound of dimension I (1-based); 0 outside 1..DimCount.
  int32_t GetDimension(int I) const;
  bool IsStringArray() const { return VarType == kVarTypeString; }
  int64_t ElementCount() const;

  void WriteToRamFile(RamFile& F) const override;

 private:
  void Allocate();
};

// The variable as a scalar / an array; nullptr for null or the other kind.
// What dynamic_cast would answer, without its cost on the evaluator's paths.
inline TVdbSingleVariable* AsSingle(TVdbVariable* v) {
  return v != nullptr && !v->IsArray() ? static_cast<TVdbSingleVariable*>(v) : nullptr;
}
inline const TVdbSingleVariable* AsSingle(const TVdbVariable* v) {
  return v != nullptr && !v->IsArray() ? static_cast<const TVdbSingleVariable*>(v) : nullptr;
}
inline TVdbArrayVariable* AsArray(TVdbVariable* v) {
  return v != nullptr && v->IsArray() ? static_cast<TVdbArrayVariable*>(v) : nullptr;
}
inline const TVdbArrayVariable* AsArray(const TVdbVariable* v) {
  return v != nullptr && v->IsArray() ? static_cast<const TVdbArrayVariable*>(v) : nullptr;
}

// Element access of string arrays (P as GetArrayVar gives it).
const std::string& ArrayElemString(const void* P);
// Replaces the element's string by S cut to 255 (the empty S makes it nil).
void SetArrayElemString(void* P, const std::string& S);

// ---------------------------------------------------------------------------
// Hooks into modules that start later. Each holds a harmless default from
// the start on.
// (section: hooks)

// Evaluates the p-code of a defined variable in Mode and writes the value in
// the old form (ResType, Res: 256 bytes) and the dependency word; returns 0
// or an engine error. Installed by the language's evaluator; the default
// gives no value (ResType 0, Depend 0) and 0.
using TCalcDefFunction = int16_t (*)(const std::string& Code, uint8_t Mode, void* Res,
                                     uint16_t& ResType, uint16_t& Depend);
extern TCalcDefFunction CalcDefFunction;
int16_t NoDefFunction(const std::string& Code, uint8_t Mode, void* Res, uint16_t& ResType,
                      uint16_t& Depend);

// Object reference counting and class look-up of the host-function module.
// Defaults: counting does nothing, no class is known (0).
using TObjRefProc = void (*)(uint16_t Id);
using TFindClassProc = uint16_t (*)(const std::string& Name);
void NoObjRef(uint16_t Id);
uint16_t NoClass(const std::string& Name);

// Record size in bytes of the open table of that name (for ': RECORD table'
// declarations); 0 when no such table is open. The engine start installs
// the storage engine's OpenTableRecordSize; the default knows no table.
using TRecordTableSizeProc = int32_t (*)(const std::string& TableName);
int32_t NoRecordTable(const std::string& TableName);

// The hooks above that other modules fill, in one place; each member holds
// its default from the start.
struct TVariableHooks {
  TObjRefProc IncObjRefCounter = NoObjRef;
  TObjRefProc DecObjRefCounter = NoObjRef;
  TFindClassProc FindClass = NoClass;
  TRecordTableSizeProc RecordTableSize = NoRecordTable;
};
extern TVariableHooks VariableHooks;

// ---------------------------------------------------------------------------
// The variable table.
// (section: variable table)

constexpr uint16_t kMaxVars = 512;       // highest number of a table variable
constexpr uint16_t kSysVarBase = 512;    // system variable I is 512 + I
constexpr uint16_t kVarListSize = 1024;  // entries, numbered from 1
constexpr uint16_t kFrameBit = 32768;    // numbers above it are frame-relative

// Entry flag bits.
constexpr uint8_t kVarFlagReference = 1;  // VAR parameter: points at the caller's object
constexpr uint8_t kVarFlagArray = 2;
constexpr uint8_t kVarFlagDefined = 8;    // statistic variable (TVdbDefVariable)
constexpr uint8_t kVarFlagConstant = 16;

struct TVarEntry {
  TVdbVariable* Obj = nullptr;
  uint8_t Flags = 0;
};

// Entries 1..kVarListSize (index 0 unused): 1 the input variable "T-Eingabe",
// 2..VarCount declared variables, 513..520 the system variables.
extern TVarEntry VarList[kVarListSize + 1];
extern uint16_t VarCount;     // highest table number in use (1 when none)
uint16_t SystemVariableCount();  // 8 once the table is set up
extern uint16_t VarPtr;       // base of the current procedure frame; 0 outside
extern uint16_t MaxVarPtr;    // highest entry the look-up considers; 0 = VarCount
extern uint16_t gRefNr;       // current module number (1 = main program)
const std::string& LastSearchedName();  // the last look-up's name (<= 40)
uint16_t LastSearchedUnit();             // the module it searched (0 = any)
extern bool VarCheck;         // assignments do not pass the caller's error back
extern bool _TestSel;         // a search condition is test-evaluated: no assignments
extern uint16_t SumRek;       // recursion counter of the statistic routines

// The variable the next CreateVariable makes.
struct TPendingDecl {
  std::string Name;
  uint16_t Type = 0;
  bool IsRef = false;
  bool IsArray = false;
  bool IsDef = false;
  TableSet Files = 0;
  ArrayRec Shape;
};

bool TestFlags(uint8_t Flags, uint8_t Mask);

// The object of entry VarNo (absolute), or nullptr for an empty entry or a
// number outside the table.
TVdbVariable* VarGetVariable(uint16_t VarNo);

// Creating variables.
uint16_t CreateVariable();
uint16_t NewVariable(const std::string& Name, bool B, bool IsDef, bool IsVar, bool IsArray,
                     uint16_t Type, TableSet Files);
// Value: a short string in the old form (length byte, text) for type 1, else
// a double.
uint16_t NewConstant(const std::string& Name, uint16_t Type, const void* Value);
// Parses one declaration group at Pos and creates its variables (ProcNo 0:
// globals; else parameters (IsParam) or locals of job ProcNo).
void DefineVars(uint16_t ProcNo, const std::string& Text, uint16_t& Pos, bool IsParam,
                int16_t& Err);

struct TParamRec;
void AppendLokalParameter(uint16_t ProcNo, const std::string& Name, uint16_t Type, TableSet Files,
                          bool IsVar, bool IsArray, const ArrayRec& Shape);
int16_t InitVars(TParamRec* P, bool IsCall);
void ExitVars(TParamRec* P);
uint16_t KonvertVarNr(uint16_t ProcNo, const std::string& Name, uint16_t VarNo);
void SetVarReference(uint16_t VarNo, uint16_t RefVarNo);

// Numbers and look-up.
uint16_t NormVarNr(uint16_t VarNo);
// Optional module qualifier ("M.x"); sought name cut to 40; an unknown module
// gives the name "\xFF", which no variable has.
void SplitUnitName(const std::string& Name, uint16_t& Module, std::string& Sought);
uint16_t VarNr(const std::string& Name);
uint16_t AbsVarNr(const std::string& Name);
bool IsValidVarNo(uint16_t VarNo);
bool IsVarConstant(uint16_t VarNo);
bool StatFun(const std::string& Name);
int32_t GetMaxVarNo();
int32_t VarGetCountVariables();

// Scopes.
void MarkVars();
void ReleaseVars();
void ClearVars();

// In-memory file form of the table. Results: 0, the RAM-file result, or 1
// (or'ed with it) for a damaged file.
int16_t VarWriteVariables(RamFile& F);
int16_t VarReadVariables(RamFile& F);

// ---------------------------------------------------------------------------
// Value operations by variable number.
// (section: value operations)

struct TVdbVariant;

// Buffer: 256 bytes in the old form. 25 for an invalid number.
int16_t GetVar(uint16_t VarNo, uint16_t Mode, void* Buffer, uint16_t& ResType, uint16_t& Depend);
int16_t GetVarAsVariant(uint16_t VarNo, uint16_t Mode, TVdbVariant& V, uint16_t& Depend);
// Value: a short string in the old form for VType 1 and 11, else a double.
int16_t VarSetValue(uint16_t VarNo, uint16_t VType, const void* Value, int16_t ErrCode);
int16_t VarSetValueAsVariant(uint16_t VarNo, const TVdbVariant& V, int16_t ErrCode);
uint16_t GetVarType(uint16_t VarNo);
bool VarIsArray(uint16_t VarNo);
bool VarIsDef(uint16_t VarNo);
TableSet VarGetFiles(uint16_t VarNo);
// The name, left in StatStr, and the type.
const std::string& VarName(uint16_t VarNo, uint16_t& VType);

// Arrays. P receives the element's address; for string arrays it points at a
// TStrElem. Index holds the indexes, the first dimension first; an index
// outside 0..its bound, or fewer indexes than dimensions, gives -81.
int32_t GetArrayVar(uint16_t VarNo, bool WithIndex, std::span<const int32_t> Index, void*& P);
uint16_t GetArrayDim(uint8_t I, uint16_t VarNo);  // I 1-based
uint8_t VarGetArrayDim(uint16_t VarNo);
void* GetArrayMemory(uint16_t VarNo);
int32_t GetArraySize(uint16_t VarNo);
int16_t ClrArray(bool DoClear, uint16_t VarNo);
// Raw copies of min(MaxLen, TotalSize) bytes for number and bit arrays; a
// string array copies nothing (result 44).
int16_t GetVarBuffer(uint16_t VarNo, void* Dest, int32_t MaxLen);
void SetVarBuffer(uint16_t VarNo, const void* Src, int32_t MaxLen);
bool InArray(int32_t Value, uint16_t VarNo);
int16_t SortArray(TStrElem* Items, int16_t High);
int16_t SortArrayVar(bool DoSort, uint16_t VarNo, int16_t High);
// A new list (caller frees it), nullptr for anything but a string array.
TTextZeile* GetStringArrayAsTextList(uint16_t VarNo);

// Mark lists.
void GetVarMarkList(uint16_t VarNo, MarkList& ML);
void SetVarMarkList(uint16_t VarNo, const MarkList& ML);

// ---------------------------------------------------------------------------
// System variables: entries 513..520.
// (section: system variables)

constexpr uint16_t kSysError = 1;
constexpr uint16_t kSysPage = 5;

void ResetSysVars();
int16_t GetSysVar(uint8_t I);
void SetSysVar(uint8_t I, uint16_t Value);
uint16_t SysVarNr(const std::string& Name);

// ---------------------------------------------------------------------------
// Procedures, modules and the error position.
// (section: procedures)

// A parameter or local of a procedure. Parameters come first, in declaration
// order, then the locals.
struct TParamRec {
  std::string Name;
  uint16_t VarType = 0;  // 16 already turned into 3
  bool IsVar = false;
  bool IsArray = false;
  TableSet Files = 0;
  std::vector<uint16_t> Instances;  // variable number per active call; top at the back
  TParamRec* Next = nullptr;
  ArrayRec Shape;                   // meaningful only with IsArray
};

struct TJobRec {
  std::string Name;
  uint8_t Module = 0;
  int32_t Entry = 0;
  uint16_t ParamCount = 0;
  uint16_t ResultType = 0;
  TParamRec* Params = nullptr;  // owned
};

constexpr uint16_t kMaxJobs = 512;
constexpr uint16_t kMaxUnits = 32;

extern TJobRec* JobListe[kMaxJobs + 1];     // 1..LastJob
extern uint16_t LastJob;
// Name of module i + 1 for i in 1..UnitCount; nullptr otherwise.
const std::string* UnitName(uint16_t i);
extern uint16_t UnitCount;

struct TLastErrorRec {
  std::string Text;    // source, tabs as blanks
  int16_t Code = 0;    // 0 = none recorded
  std::string Missed;  // cut to 40
  uint16_t Pos = 0;    // 1-based
};
extern TLastErrorRec LastError;

uint16_t AddJob(const std::string& Text, int32_t Entry, uint16_t& Pos, int16_t& Err);
void DelJobs();
std::string JobName(uint16_t N);
uint16_t JobNr(const std::string& Name);
uint16_t JobType(uint16_t N);
std::string ProcName(uint16_t N);
void MarkJobs();
void ReleaseJobs();
int16_t VarWriteProcedures(RamFile& F);
int16_t VarReadProcedures(RamFile& F);

bool NewUnit(const std::string& Name, int16_t& Err);
void DelUnits();

void SetSysError(int16_t Code);
void SetErrorPos(int16_t Code, const std::string& Text, uint16_t Pos);
void SetLastErrorPos(int16_t Code, int16_t Pos, const std::string& Text, bool Force);

// ---------------------------------------------------------------------------
// Module start: the input variable, the eight system variables, empty
// registries and error record; installs GetVar as the language's variable
// reader. A second call first frees what the first made. StopVdbVars frees
// the table's variables, the jobs and the modules.
void StartVdbVars();
void StopVdbVars();

}  // namespace vdb
