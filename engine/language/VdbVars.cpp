/*
 * Keeps the interpreter's variable table, procedure registry and module names as global state;
 * StartVdbVars must run before any other call. VarList slots 1..VarCount hold scope variables,
 * with slot 1 the fixed input string, and the slots above kSysVarBase hold the eight system
 * variables. Each TVarEntry owns its object unless it is flagged as a reference. Declarations fill
 * PendingDecl through DefineVars, NewVariable or InitVars, and then CreateVariable builds the
 * scalar, definition or array object and appends it. Numbers above kFrameBit are frame-relative
 * and NormVarNr adds VarPtr to them; MarkVars/ReleaseVars and MarkJobs/ReleaseJobs save and
 * restore the tables on the stack library and must be paired.
 */
#include "engine/language/VdbVars.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <typeinfo>

#include "engine/language/BitArray.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/storage/Coding.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Sort.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr size_t kNameLookupMax = 40;  // names are compared on at most 40 characters
constexpr size_t kErrorMissedMax = 40;
// These are the only flag bits a stored entry may carry; VarReadVariables rejects any other bit as
// damage.
constexpr uint8_t kKnownFlags =
    kVarFlagReference | kVarFlagArray | kVarFlagDefined | kVarFlagConstant;
// Result of reading a variable or procedure file whose content is not
// consistent (or'ed with the RAM-file result).
constexpr int16_t kDamagedFile = 1;

// Returned by reference for empty string elements, so it lives as long as the program.
const std::string kEmpty;

// ---------------------------------------------------------------------------
// Little-endian fields of the in-memory file forms. A failed read leaves
// RamFileResult non-zero and gives 0.

void PutU8(RamFile& f, uint8_t v) { WriteRamFile(f, &v, 1); }
void PutU16(RamFile& f, uint16_t v) {
  uint8_t b[2];
  EncodeFixed16(b, v);
  WriteRamFile(f, b, 2);
}
void PutU32(RamFile& f, uint32_t v) {
  uint8_t b[4];
  EncodeFixed32(b, v);
  WriteRamFile(f, b, 4);
}
void PutU64(RamFile& f, uint64_t v) {
  uint8_t b[8];
  EncodeFixed64(b, v);
  WriteRamFile(f, b, 8);
}

uint8_t GetU8(RamFile& f) {
  uint8_t b = 0;
  ReadRamFile(f, &b, 1);
  return b;
}
uint16_t GetU16(RamFile& f) {
  // The buffers start zeroed, so a short or failed read decodes to 0.
  uint8_t b[2] = {};
  ReadRamFile(f, b, 2);
  return DecodeFixed16(b);
}
uint32_t GetU32(RamFile& f) {
  uint8_t b[4] = {};
  ReadRamFile(f, b, 4);
  return DecodeFixed32(b);
}
uint64_t GetU64(RamFile& f) {
  uint8_t b[8] = {};
  ReadRamFile(f, b, 8);
  return DecodeFixed64(b);
}

void PutShape(RamFile& f, const ArrayRec& shape) {
  // A shape is kept in files as the fixed kArrayRecSize-byte record built by StoreArrayRec.
  uint8_t b[kArrayRecSize];
  StoreArrayRec(shape, b);
  WriteRamFile(f, b, kArrayRecSize);
}
ArrayRec GetShape(RamFile& f) {
  uint8_t b[kArrayRecSize] = {};
  ReadRamFile(f, b, kArrayRecSize);
  return LoadArrayRec(b);
}

// ---------------------------------------------------------------------------
// Small helpers.

bool UpperEq(const std::string& a, const std::string& b) {
  // Lengths must match first; then each pair of characters is compared after Caps, so "real"
  // equals "REAL".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Caps(a[i]) != Caps(b[i])) return false;
  return true;
}

char CharAt(const std::string& s, uint16_t pos) {
  // Positions are 1-based like the parser's. Position 0 or a position past the end gives '\0', so
  // a test for ':' or ',' there simply fails.
  return (pos >= 1 && pos <= s.size()) ? s[pos - 1] : '\0';
}

std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The short string of the old value form: length byte, then the text.
std::string OldString(const void* value) {
  const auto* p = static_cast<const uint8_t*>(value);
  // The count comes from the length byte, not from a terminator.
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
double OldDouble(const void* value) { return DecodeDouble(static_cast<const uint8_t*>(value)); }

// The program's own directory with a trailing '/', from the kernel's link to
// the running executable; "./" when it cannot be read. This is the engine's
// load path that the system variable "VDB-Path" shows.
std::string ProgramLoadPath() {
  char buf[4096];
  // One byte of the buffer is held back, and n <= 0 covers both a failed read (-1) and an empty
  // result.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  // For example, "/opt/x/bin/vdb" gives "/opt/x/bin/", cut to the length a short string can hold.
  return Cut(path.substr(0, slash + 1), kShortStringMax);
}

// Only 1..kVarListSize can be addressed; 0 and larger numbers give nullptr rather than indexing
// out of the table.
TVarEntry* EntryAt(uint16_t n) { return (n >= 1 && n <= kVarListSize) ? &VarList[n] : nullptr; }

// The scalar / array of an entry; anything else raises the class-cast
// exception (an empty entry included).
TVdbSingleVariable& SingleAt(uint16_t n) {
  TVdbVariable* v = VarGetVariable(n);
  auto* s = AsSingle(v);
  if (s == nullptr) throw std::bad_cast();
  return *s;
}
TVdbArrayVariable& ArrayAt(uint16_t n) {
  TVdbVariable* v = VarGetVariable(n);
  auto* a = AsArray(v);
  if (a == nullptr) throw std::bad_cast();
  return *a;
}

void FreeEntry(TVarEntry& e) {
  // A reference shares another entry's object, so only owning entries delete. Either way the entry
  // is reset to no object and no flags.
  if (!TestFlags(e.Flags, kVarFlagReference)) delete e.Obj;
  e = TVarEntry{};
}

void FreeParamList(TParamRec*& p) {
  // Next is read before each record is deleted; p ends as nullptr, which empties the caller's list
  // head.
  while (p != nullptr) {
    TParamRec* next = p->Next;
    delete p;
    p = next;
  }
}

void FreeJob(TJobRec*& job) {
  if (job == nullptr) return;
  FreeParamList(job->Params);
  delete job;
  // The caller's slot is nulled so that a later pass over the registry sees an empty slot.
  job = nullptr;
}

// The declaration's type reader: at Pos (blanks skipped) a ':' and a type
// word; 0 without ':'. Pos moves past the word.
uint16_t ReadDeclType(const std::string& text, uint16_t& pos) {
  Skip(text, pos);
  if (CharAt(text, pos) != ':') return 0;
  ++pos;
  std::string word;
  NextWord(text, pos, word);
  // Words are compared ignoring case. REAL and NUMBER give the same code, and any other word is
  // looked up as a class name through VariableHooks.FindClass.
  if (UpperEq(word, "REAL") || UpperEq(word, "NUMBER")) return kVarTypeReal;
  if (UpperEq(word, "STRING")) return kVarTypeString;
  if (UpperEq(word, "OBJECT")) return kVarTypeObject;
  if (UpperEq(word, "TBITS")) return kVarTypeBits;
  if (UpperEq(word, "MARKS")) return kVarTypeMarks;
  if (UpperEq(word, "INTEGER")) return kVarTypeInt32;
  return VariableHooks.FindClass(word);
}

// Sort comparison of string elements, case ignored.
bool StrElemLess(const void* a, const void* b, void*, void*) {
  const TStrElem x = *static_cast<const TStrElem*>(a);
  const TStrElem y = *static_cast<const TStrElem*>(b);
  // A null element compares as the empty string.
  return StrCmpIAnsi(x ? *x : kEmpty, y ? *y : kEmpty) < 0;
}

// Assigns a value in the old form (VarSetValue step 5).
void AssignOld(TVdbSingleVariable& v, uint16_t vtype, const void* value) {
  // Class codes collapse to the object case. The 16-bit integer type and other codes reach the
  // default and throw, which VarSetValue reports as a type mismatch.
  if (vtype >= kVarTypeFirstClass) vtype = kVarTypeObject;
  switch (vtype) {
    case kVarTypeString:
    case kVarTypeDef:
      v.SetShortStringValue(OldString(value));
      break;
    case kVarTypeReal:
      v.SetDoubleValue(OldDouble(value));
      break;
    case kVarTypeObject:
      // Object ids travel as doubles in the old form and are rounded back to an integer here.
      v.SetObjectValue(RROUND(OldDouble(value)));
      break;
    default:
      throw EAssertionFailed("Assertion failure");
  }
}

// Set by StartVdbVars, so that a second start first tears the previous state down.
bool started = false;

}  // namespace

// ===========================================================================
// Type codes.

bool IsClassType(uint16_t Code) { return Code == kVarTypeObject || Code >= kVarTypeFirstClass; }

// Only three names exist; integer, bit and mark types all name as "<Unknown type>" in mismatch
// messages.
std::string GetTypeName(uint16_t Code) {
  if (Code == kVarTypeString) return "STRING";
  if (Code == kVarTypeReal) return "REAL";
  if (IsClassType(Code)) return "OBJECT";
  return "<Unknown type>";
}

// ===========================================================================
// Array shapes.

void StoreArrayRec(const ArrayRec& s, uint8_t* out) {
  // Dimension words go at offsets 0..39, the element size at 40, the total size at 44 and the
  // dimension count in byte 48, all little-endian.
  for (int i = 0; i < kMaxArrayDims; ++i) EncodeInt32(out + 4 * i, s.Dims[i]);
  EncodeInt32(out + 40, s.ElemSize);
  EncodeInt32(out + 44, s.TotalSize);
  out[48] = s.DimCount;
}

ArrayRec LoadArrayRec(const uint8_t* in) {
  ArrayRec s;
  for (int i = 0; i < kMaxArrayDims; ++i) s.Dims[i] = DecodeInt32(in + 4 * i);
  s.ElemSize = DecodeInt32(in + 40);
  s.TotalSize = DecodeInt32(in + 44);
  s.DimCount = in[48];
  return s;
}

int16_t SizeArrayRec(ArrayRec& s, uint16_t type) {
  // DimCount must be 1..kMaxArrayDims, and each bound is the highest index, so a dimension holds
  // bound + 1 elements; a negative bound gives -1.
  if (s.DimCount < 1 || s.DimCount > kMaxArrayDims) return -1;
  const bool bits = type == kVarTypeBits;
  // String elements count 4 bytes each, bit elements count as bits and are turned into bytes
  // below, and every other type counts 8.
  const int32_t elem = type == kVarTypeString ? 4 : bits ? 1 : 8;
  // Elements beyond this give more than 2147483647 bytes; stopping here
  // keeps the 64-bit product from overflowing with ten large bounds.
  const int64_t cap = bits ? int64_t{kInt32Max} * 8 + 7 : int64_t{kInt32Max};
  // Example: REAL [2,3] gives 8 * 3 * 4 = 96 bytes, and TBITS [9] gives 10 bits, rounded up to 2
  // bytes.
  int64_t total = elem;
  for (int i = 0; i < s.DimCount; ++i) {
    if (s.Dims[i] < 0) return -1;
    total *= int64_t{s.Dims[i]} + 1;
    if (total > cap) return 127;
  }
  // Rounds bits up to whole bytes, e.g. 17 bits give 3 bytes.
  if (bits) total = (total + 7) / 8;
  if (total > kInt32Max) return 127;
  s.ElemSize = elem;
  s.TotalSize = static_cast<int32_t>(total);
  return 0;
}

bool ValidArrayRec(const ArrayRec& s, uint16_t type) {
  ArrayRec t = s;
  // Recomputes on a copy and requires the stored ElemSize and TotalSize to match, so a shape read
  // from a file cannot claim a buffer size its bounds do not give.
  return SizeArrayRec(t, type) == 0 && t.ElemSize == s.ElemSize && t.TotalSize == s.TotalSize;
}

// ===========================================================================
// TVdbVariable.

TVdbVariable::TVdbVariable(const std::string& name, uint16_t type, uint8_t module)
    : Name(name), Module(module), VarType(type) {}

TVdbVariable::TVdbVariable(RamFile& f) {
  ReadStrRamFile(f, Name);
  // Fields are read in the order WriteToRamFile writes them: name, type word, module byte.
  VarType = GetU16(f);
  Module = GetU8(f);
}

void TVdbVariable::ReadValueFromRamFile(RamFile&) { throw EAssertionFailed("Abstract error"); }

void TVdbVariable::WriteToRamFile(RamFile& f) const {
  WriteStrRamFile(f, Name);
  PutU16(f, VarType);
  PutU8(f, Module);
}

void TVdbVariable::WriteValueToRamFile(RamFile&) const { throw EAssertionFailed("Abstract error"); }

// ===========================================================================
// TVdbSingleVariable.

TVdbSingleVariable::TVdbSingleVariable(const std::string& name, uint16_t type, uint8_t module,
                                       TableSet files)
    : TVdbVariable(name, type, module), Files(files) {}

// The table set follows the base fields as a 64-bit word, matching WriteToRamFile.
TVdbSingleVariable::TVdbSingleVariable(RamFile& f) : TVdbVariable(f) { Files = GetU64(f); }

TVdbSingleVariable::~TVdbSingleVariable() {
  if (IsClassType(VarType)) {
    // The low 16 bits of the stored id are released through the object model when they are
    // non-zero.
    const uint16_t id = DecodeFixed16(Value);
    if (id != 0) {
      try {
        VariableHooks.DecObjRefCounter(id);
      } catch (...) {
        // A destructor cannot report; the object model keeps its own count.
      }
    }
  }
}

int16_t TVdbSingleVariable::GetInt16Value() const {
  return DecodeInt16(Value);
}

double TVdbSingleVariable::GetDoubleValue() const { return DecodeDouble(Value); }

int32_t TVdbSingleVariable::GetObjectValue() const {
  return DecodeInt32(Value);
}

void TVdbSingleVariable::GetShortStringValue(std::string& s, int maxLen) const {
  // maxLen is clamped to 0..kShortStringMax before the text is cut.
  s = Cut(Text, static_cast<size_t>(std::clamp(maxLen, 0, kShortStringMax)));
}

bool TVdbSingleVariable::GetBitValue() const { throw EAssertionFailed("Assertion failure"); }

void TVdbSingleVariable::SetStringValue(const std::string& s) {
  // Only string and definition variables take text; every other type raises EIncompatibleTypes and
  // keeps its old contents.
  if (VarType != kVarTypeString && VarType != kVarTypeDef) throw EIncompatibleTypes();
  Text = s;
}

void TVdbSingleVariable::SetShortStringValue(const std::string& s) {
  SetStringValue(Cut(s, kShortStringMax));
}

void TVdbSingleVariable::SetDoubleValue(double d) {
  // Objects accept a double as well. It is written as raw bytes without going through
  // SetObjectValue, so no reference count changes; SysBrowser is set to 0 this way.
  if (VarType != kVarTypeReal && VarType != kVarTypeObject) throw EIncompatibleTypes();
  EncodeDouble(Value, d);
}

void TVdbSingleVariable::SetInt16Value(int16_t i) {
  // Strings raise EIncompatibleTypes, 16-bit integers store the value, reals store it as a double,
  // and every other type raises EAssertionFailed.
  switch (VarType) {
    case kVarTypeString:
      throw EIncompatibleTypes();
    case kVarTypeInt16:
      EncodeInt16(Value, i);
      break;
    case kVarTypeReal:
      EncodeDouble(Value, i);
      break;
    default:
      throw EAssertionFailed("Assertion failure");
  }
}

void TVdbSingleVariable::SetObjectValue(int32_t id) {
  if (VarType == kVarTypeInt16) {
    EncodeInt16(Value, id);
  } else if (VarType == kVarTypeReal) {
    EncodeDouble(Value, id);
  } else if (IsClassType(VarType)) {
    // The old id is released before the new one is taken. Assigning the id already held skips both
    // calls, so its count does not change.
    const int32_t old = GetObjectValue();
    if (old == id) return;
    VariableHooks.DecObjRefCounter(static_cast<uint16_t>(old));
    EncodeInt32(Value, id);
    VariableHooks.IncObjRefCounter(static_cast<uint16_t>(id));
  } else {
    throw EAssertionFailed("Unknown data type in SetObjectValue");
  }
}

MarkList& TVdbSingleVariable::MarkListRef() {
  // The mark list is created on first use, so a Marks variable that was never touched reads as an
  // empty list.
  if (!Marks) Marks = std::make_unique<MarkList>();
  return *Marks;
}

void TVdbSingleVariable::ReadValueFromRamFile(RamFile& f) {
  // Only the types that VarReadVariables lets through as constants are handled: text for strings
  // and definitions, eight raw bytes for reals.
  switch (VarType) {
    case kVarTypeString:
    case kVarTypeDef:
      ReadStrRamFile(f, Text);
      break;
    case kVarTypeReal:
      ReadRamFile(f, Value, 8);
      break;
    default:
      throw EAssertionFailed("Unknown type in TVdbSingleVariable.ReadValueFromRamFile.");
  }
}

void TVdbSingleVariable::WriteToRamFile(RamFile& f) const {
  TVdbVariable::WriteToRamFile(f);
  // The base fields come first and then the table set, the order the reading constructor expects.
  PutU64(f, Files);
}

void TVdbSingleVariable::WriteValueToRamFile(RamFile& f) const {
  switch (VarType) {
    case kVarTypeString:
    case kVarTypeDef:
      WriteStrRamFile(f, Text);
      break;
    case kVarTypeReal:
      WriteRamFile(f, Value, 8);
      break;
    default:
      throw EAssertionFailed("Unexpected Type in TVdbSingleVariable.WriteValueToRamFile.");
  }
}

// ===========================================================================
// TVdbDefVariable.

TVdbDefVariable::TVdbDefVariable(const std::string& name, uint16_t type, uint8_t module,
                                 TableSet files)
    : TVdbSingleVariable(name, type, module, files) {}

TVdbDefVariable::TVdbDefVariable(RamFile& f) : TVdbSingleVariable(f) {}

// ===========================================================================
// TVdbArrayVariable.

TVdbArrayVariable::TVdbArrayVariable(const std::string& name, uint16_t type, uint8_t module,
                                     const ArrayRec& shape)
    : TVdbVariable(name, type, module), Shape(shape) {
  // Check raises before Allocate, so an inconsistent declared shape never reaches calloc.
  Check(ValidArrayRec(shape, type), "Invalid array shape");
  Allocate();
}

TVdbArrayVariable::TVdbArrayVariable(RamFile& f) : TVdbVariable(f) {
  Shape = GetShape(f);
  // A failed read and a refused shape both leave an empty shape and no buffer. ShapeRefused is set
  // only when the bytes were read but were inconsistent, so VarReadVariables can tell damage from
  // a read error.
  if (RamFileResult != 0 || !ValidArrayRec(Shape, VarType)) {
    ShapeRefused = RamFileResult == 0;
    Shape = ArrayRec{};
    return;
  }
  Allocate();
}

void TVdbArrayVariable::Allocate() {
  // calloc: large buffers come zeroed from the system without being touched.
  if (IsStringArray()) {
    // String arrays hold one pointer per element, TotalSize / 4 of them, and all start as nullptr,
    // which reads as the empty string.
    Data = std::calloc(static_cast<size_t>(Shape.TotalSize / 4), sizeof(TStrElem));
  } else {
    Data = std::calloc(static_cast<size_t>(Shape.TotalSize), 1);
  }
  // Callers that create arrays (CreateVariable through DefineVars or InitVars) catch this and
  // report 127.
  if (Data == nullptr) throw std::bad_alloc();
}

TVdbArrayVariable::~TVdbArrayVariable() {
  if (Data == nullptr) return;
  if (IsStringArray()) {
    auto* e = static_cast<TStrElem*>(Data);
    // Each owned string is deleted; null slots are skipped by delete.
    for (int64_t i = 0; i < ElementCount(); ++i) delete e[i];
  }
  std::free(Data);
}

int64_t TVdbArrayVariable::ElementCount() const {
  // An ElemSize of 0, as after a refused or unread shape, gives 0 elements instead of a division
  // by zero.
  return Shape.ElemSize > 0 ? Shape.TotalSize / Shape.ElemSize : 0;
}

void TVdbArrayVariable::Clear() {
  if (Data == nullptr) return;
  if (IsStringArray()) {
    auto* e = static_cast<TStrElem*>(Data);
    for (int64_t i = 0; i < ElementCount(); ++i) {
      delete e[i];
      e[i] = nullptr;
    }
  } else {
    // Numeric and bit arrays are zeroed byte by byte over their whole TotalSize.
    std::memset(Data, 0, static_cast<size_t>(Shape.TotalSize));
  }
}

int32_t TVdbArrayVariable::GetDimension(int i) const {
  // Dimensions are numbered from 1; an index outside 1..DimCount gives 0.
  return (i >= 1 && i <= Shape.DimCount) ? Shape.Dims[i - 1] : 0;
}

void TVdbArrayVariable::WriteToRamFile(RamFile& f) const {
  TVdbVariable::WriteToRamFile(f);
  PutShape(f, Shape);
}

const std::string& ArrayElemString(const void* p) {
  const TStrElem e = *static_cast<const TStrElem*>(p);
  // A null slot reads as kEmpty.
  return e ? *e : kEmpty;
}

void SetArrayElemString(void* p, const std::string& s) {
  TStrElem& e = *static_cast<TStrElem*>(p);
  // The new string is built before the old one is deleted. An empty value stores nullptr, and
  // longer text is cut to kShortStringMax; for example, storing "" over "abc" frees "abc" and
  // leaves nullptr.
  TStrElem fresh = s.empty() ? nullptr : new std::string(Cut(s, kShortStringMax));
  delete e;
  e = fresh;
}

// ===========================================================================
// Hooks.

int16_t NoDefFunction(const std::string&, uint8_t, void* res, uint16_t& resType,
                      uint16_t& depend) {
  // This default definition evaluator gives an empty result of type none with no dependency and
  // returns success.
  std::memset(res, 0, kValueBufferSize);
  resType = kVarTypeNone;
  depend = 0;
  return 0;
}
void NoObjRef(uint16_t) {}
uint16_t NoClass(const std::string&) { return 0; }
int32_t NoRecordTable(const std::string&) { return 0; }

TCalcDefFunction CalcDefFunction = NoDefFunction;
TVariableHooks VariableHooks;

// ===========================================================================
// The variable table.

TVarEntry VarList[kVarListSize + 1];
// Holds the highest used slot. Slot 1 is the fixed input variable from StartVdbVars, so declared
// variables start at 2.
uint16_t VarCount = 1;
// Base of the current procedure frame: frame-relative numbers are offsets from it, and 0 means no
// frame.
uint16_t VarPtr = 0;
// When non-zero, VarNr searches downward from here instead of from VarCount.
uint16_t MaxVarPtr = 0;
// Module number stamped on new variables and jobs; local lookups search this module.
uint16_t gRefNr = 1;
namespace {
// Look-up in the current module, no qualifier parsing.
bool gLocal = false;
// Set to 8 by ResetSysVars and back to 0 by StopVdbVars.
uint16_t SysVarCount = 0;
std::string NGesucht;  // name the last look-up searched for (<= 40)
uint16_t LastUnit = 0;  // module it searched (0 = any)
std::string* UnitList[kMaxUnits + 1] = {};  // 1..UnitCount; module i + 1
}  // namespace

uint16_t SystemVariableCount() { return SysVarCount; }
const std::string& LastSearchedName() { return NGesucht; }
uint16_t LastSearchedUnit() { return LastUnit; }
// Index 0 is allowed and is never filled, since units are numbered from 1.
const std::string* UnitName(uint16_t i) { return i <= kMaxUnits ? UnitList[i] : nullptr; }
bool VarCheck = false;
bool _TestSel = false;
uint16_t SumRek = 0;
namespace {
// The variable the next CreateVariable makes.
TPendingDecl PendingDecl;
}  // namespace

bool TestFlags(uint8_t flags, uint8_t mask) { return (flags & mask) != 0; }

TVdbVariable* VarGetVariable(uint16_t varNo) {
  // Frame-relative numbers are not resolved here; callers pass a number already run through
  // NormVarNr where needed.
  TVarEntry* e = EntryAt(varNo);
  return e ? e->Obj : nullptr;
}

uint16_t CreateVariable() {
  // Entries above 512 are the system variables' and must never be handed out.
  if (VarCount >= kMaxVars) return 0;
  // The declaration comes from PendingDecl, which every caller resets and fills right before this
  // call.
  const TPendingDecl& d = PendingDecl;
  uint8_t flags = 0;
  if (d.IsRef) flags |= kVarFlagReference;
  // A definition takes precedence: if both IsDef and IsArray are set, the result is a definition
  // without the array flag.
  if (d.IsDef) {
    flags |= kVarFlagDefined;
  } else if (d.IsArray) {
    flags |= kVarFlagArray;
  }
  TVdbVariable* obj = nullptr;
  // A reference gets no object here; SetVarReference binds it later, and until then GetVar answers
  // 25 for it.
  if (!d.IsRef) {
    // Only the low byte of gRefNr is kept as the module.
    const auto module = static_cast<uint8_t>(gRefNr);
    if (d.IsDef) {
      obj = new TVdbDefVariable(d.Name, d.Type, module, d.Files);
    } else if (d.IsArray) {
      obj = new TVdbArrayVariable(d.Name, d.Type, module, d.Shape);
    } else {
      obj = new TVdbSingleVariable(d.Name, d.Type, module, d.Files);
    }
  }
  // The entry is counted only after the constructor has returned, so an array allocation that
  // throws leaves VarCount and the table unchanged.
  ++VarCount;
  VarList[VarCount] = TVarEntry{obj, flags};
  return VarCount;
}

uint16_t NewVariable(const std::string& name, bool, bool isDef, bool isVar, bool isArray,
                     uint16_t type, TableSet files) {
  PendingDecl = TPendingDecl{};
  PendingDecl.Name = name;
  PendingDecl.Type = type;
  PendingDecl.IsDef = isDef;
  PendingDecl.IsRef = isVar;
  PendingDecl.IsArray = isArray;
  PendingDecl.Files = files;
  return CreateVariable();
}

uint16_t NewConstant(const std::string& name, uint16_t type, const void* value) {
  // Constants are plain scalars that are flagged constant after creation. The value goes through
  // VarSetValue as a string for STRING and as a real for every other type.
  const uint16_t n = NewVariable(name, true, false, false, false, type, 0);
  if (n == 0) return 0;
  VarList[n].Flags |= kVarFlagConstant;
  // VarSetValue also writes 0 into the Error system variable, so system variables must exist, as
  // they do after StartVdbVars.
  VarSetValue(n, type == kVarTypeString ? kVarTypeString : kVarTypeReal, value, 0);
  return n;
}

void DefineVars(uint16_t procNo, const std::string& text, uint16_t& pos, bool isParam,
                int16_t& err) {
  // Each name is kept with its text position, so a later duplicate error can point at that name.
  struct Collected {
    std::string name;
    uint16_t pos;  // position after the name, for error reports
  };
  std::vector<Collected> names;
  PendingDecl = TPendingDecl{};
  ArrayRec shape;
  bool silent = false;
  bool isRef = false;
  bool record = false;
  uint16_t type = 0;

  // finish records the error position unless silent is set. The three malformed-name cases set
  // silent after clearing Missed.
  auto finish = [&] {
    if (err != 0 && !silent) SetErrorPos(err, text, pos);
  };

  // Names up to ':'.
  bool first = true;
  // Names are read comma-separated until ':'; VAR is accepted only before the first name and marks
  // the whole group.
  for (;;) {
    if (pos > text.size()) {
      err = 45;
      Missed.clear();
      silent = true;
      return finish();
    }
    std::string word;
    NextWord(text, pos, word);
    if (UpperEq(word, "VAR")) {
      if (!first) {
        err = 45;
        Missed.clear();
        silent = true;
        return finish();
      }
      isRef = true;
      NextWord(text, pos, word);
    }
    first = false;
    if (word.empty()) {
      err = 45;
      Missed.clear();
      silent = true;
      return finish();
    }
    names.push_back({word, pos});
    // Error 56 with Missed ":" stays set while scanning, so any exit before ':' reports it; it is
    // cleared once the ':' is found.
    err = 56;
    Missed = ":";
    Skip(text, pos);
    const char c = CharAt(text, pos);
    if (c == ',') {
      ++pos;
      continue;
    }
    if (c != ':') return finish();  // also at the end of the text
    break;
  }

  // The type.
  err = 0;
  // RECORD is tried only outside parameter lists. p starts one past the ':' at pos, so pos stays
  // put when the word is not RECORD.
  if (!isParam) {
    uint16_t p = static_cast<uint16_t>(pos + 1);
    std::string word;
    NextWord(text, p, word);
    if (UpperEq(word, "RECORD")) {
      std::string table;
      NextWord(text, p, table);
      // A record of recSize bytes becomes a one-dimensional REAL array with bound (recSize - 1) /
      // 8. For example, 20 bytes give bound 2, that is 3 doubles (24 bytes); an unknown table
      // gives a size of 0 and falls through to the normal type reader.
      const int32_t recSize = table.empty() ? 0 : VariableHooks.RecordTableSize(table);
      if (recSize > 0) {
        record = true;
        type = kVarTypeReal;
        shape.DimCount = 1;
        shape.Dims[0] = (recSize - 1) / 8;
        SizeArrayRec(shape, type);
        pos = p;
      }
    }
  }
  if (!record) {
    type = ReadDeclType(text, pos);
    // ReadDeclType gives 0 when no ':' follows the names, or when a type word is not a known
    // class.
    if (type == 0 || type == 255) {
      err = 44;
      return finish();
    }
    // INTEGER declarations are stored as reals.
    if (type == kVarTypeInt32) type = kVarTypeReal;
    Skip(text, pos);
    if (CharAt(text, pos) == '[') {
      // Bracketed array parameters are accepted only with VAR.
      if (isParam && !isRef) {
        err = 89;
        return finish();
      }
      ++pos;
      Missed = "]";
      int n = 0;
      for (;;) {
        Skip(text, pos);
        if (n == kMaxArrayDims) {  // an eleventh bound: ']' was due
          err = 56;
          return finish();
        }
        int32_t bound = 0;
        LiesInt32(text, pos, bound);
        shape.Dims[n++] = bound;
        Skip(text, pos);
        const char c = CharAt(text, pos);
        if (c == ']') {
          ++pos;
          break;
        }
        if (c != ',') {
          err = 56;
          return finish();
        }
        ++pos;
      }
      shape.DimCount = static_cast<uint8_t>(n);
      // SizeArrayRec fills ElemSize and TotalSize. A negative bound or an oversized array ends the
      // declaration with 127 before any name is created.
      if (SizeArrayRec(shape, type) != 0) {
        err = 127;
        return finish();
      }
    }
  }
  // A record or any bracketed bound makes every collected name an array of the same shape.
  const bool isArray = record || shape.DimCount > 0;

  // Create the names in the order written. VAR only marks parameters: a
  // variable made here always gets its own object.
  const uint16_t endPos = pos;
  // Names are checked and created one at a time. pos is set back to each name so that an error
  // points at it, and it is restored to the end of the declaration afterwards.
  for (const Collected& c : names) {
    pos = c.pos;
    bool duplicate;
    // Inside a procedure, duplicates are searched in its parameter list by exact name; at top
    // level, by a local lookup in the current module.
    if (procNo > 0) {
      duplicate = false;
      if (procNo <= LastJob && JobListe[procNo] != nullptr) {
        for (const TParamRec* r = JobListe[procNo]->Params; r; r = r->Next)
          if (r->Name == c.name) duplicate = true;
      }
    } else {
      // gLocal is forced on so that VarNr skips qualifier parsing and searches only module gRefNr.
      // A system variable of the same name also counts, because VarNr falls back to SysVarNr; the
      // caller's mode is restored afterwards.
      const bool saved = gLocal;
      gLocal = true;
      duplicate = VarNr(c.name) != 0;
      gLocal = saved;
    }
    if (duplicate) {
      err = 71;
      return finish();
    }
    if (VarCount >= kMaxVars) {
      err = 53;
      return finish();
    }
    // Every name declared in a procedure is recorded in its list. Parameters only raise ParamCount
    // and get no variable here, while locals of a procedure get a variable as well.
    if (procNo > 0)
      AppendLokalParameter(procNo, c.name, type, 0, isParam && isRef, isArray, shape);
    if (isParam && procNo > 0) {
      if (procNo <= LastJob && JobListe[procNo] != nullptr) ++JobListe[procNo]->ParamCount;
      continue;
    }
    PendingDecl = TPendingDecl{};
    PendingDecl.Name = c.name;
    PendingDecl.Type = type;
    PendingDecl.IsArray = isArray;
    PendingDecl.Shape = shape;
    // A failed array allocation is reported as 127; names created before it stay in the table.
    try {
      CreateVariable();
    } catch (const std::exception&) {
      err = 127;
      return finish();
    }
  }
  pos = endPos;
}

void AppendLokalParameter(uint16_t procNo, const std::string& name, uint16_t type, TableSet files,
                          bool isVar, bool isArray, const ArrayRec& shape) {
  // Does nothing for an unknown procedure or for a name already listed, so a repeated name keeps
  // its first record's type.
  if (procNo == 0 || procNo > LastJob || JobListe[procNo] == nullptr) return;
  // Walking with a pointer to the link appends at the tail and keeps declaration order.
  TParamRec** tail = &JobListe[procNo]->Params;
  while (*tail != nullptr) {
    if ((*tail)->Name == name) return;
    tail = &(*tail)->Next;
  }
  auto* r = new TParamRec;
  r->Name = Cut(name, kShortStringMax);
  r->VarType = type;
  r->IsVar = isVar;
  r->IsArray = isArray;
  r->Files = files;
  if (isArray) r->Shape = shape;
  *tail = r;
}

// Creates one table variable per parameter record, in list order. On a call, VAR parameters become
// unbound references and the new number is pushed onto the record's Instances, which ExitVars
// pops; AddJob calls this with isCall false.
int16_t InitVars(TParamRec* p, bool isCall) {
  for (TParamRec* r = p; r != nullptr; r = r->Next) {
    if (VarCount >= kMaxVars) return 53;
    PendingDecl = TPendingDecl{};
    PendingDecl.Name = r->Name;
    PendingDecl.Type = r->VarType;
    PendingDecl.IsRef = isCall && r->IsVar;
    PendingDecl.IsArray = r->IsArray;
    // Names whose first byte is 240..246 become definition variables (see StatFun).
    PendingDecl.IsDef = StatFun(r->Name);
    PendingDecl.Files = r->Files;
    if (r->IsArray) PendingDecl.Shape = r->Shape;
    uint16_t n;
    try {
      n = CreateVariable();
    } catch (const std::exception&) {
      return 127;  // the array buffer could not be had
    }
    // The loop stops at the first failure, so later records get no variable and no instance from
    // this call.
    if (isCall) r->Instances.push_back(n);
  }
  return 0;
}

void ExitVars(TParamRec* p) {
  // The newest instance of each record is dropped, undoing one InitVars call with isCall set.
  for (TParamRec* r = p; r != nullptr; r = r->Next)
    if (!r->Instances.empty()) r->Instances.pop_back();
}

uint16_t KonvertVarNr(uint16_t procNo, const std::string& name, uint16_t varNo) {
  // A variable above the frame base becomes a parameter of procNo and is returned frame-relative:
  // with VarPtr 10, number 13 becomes 3 | kFrameBit.
  if (VarPtr > 0 && varNo > VarPtr) {
    uint16_t type = 0;
    TableSet files = 0;
    if (TVdbVariable* v = VarGetVariable(varNo)) {
      type = v->VarType;
      if (auto* s = AsSingle(v)) files = s->Files;
    }
    AppendLokalParameter(procNo, name, type, files, false, false, ArrayRec{});
    return static_cast<uint16_t>((varNo - VarPtr) | kFrameBit);
  }
  return varNo;
}

void SetVarReference(uint16_t varNo, uint16_t refVarNo) {
  TVarEntry* e = EntryAt(varNo);
  TVarEntry* r = EntryAt(refVarNo);
  // Only a reference entry may share another entry's object; an owning entry
  // would leak its own object and later free the other's.
  Check(e != nullptr && r != nullptr && TestFlags(e->Flags, kVarFlagReference),
        "SetVarReference on an entry that is not a reference");
  // The reference now points at the other entry's object without owning it; FreeEntry skips
  // deleting it.
  e->Obj = r->Obj;
}

uint16_t NormVarNr(uint16_t varNo) {
  // Numbers above kFrameBit carry a frame offset in the low 15 bits: with VarPtr 10, (3 |
  // kFrameBit) becomes 13.
  if (varNo > kFrameBit) return static_cast<uint16_t>(VarPtr + (varNo & 0x7FFF));
  return varNo;
}

void SplitUnitName(const std::string& name, uint16_t& module, std::string& sought) {
  // dot is used as a 1-based position: the prefix is the dot - 1 characters before it, and the
  // name starts right after it. For example, "Lib.X" with dot 4 gives "Lib" and "X".
  const int dot = PPos(name);
  module = 0;
  if (dot == 0) {
    sought = Cut(name, kNameLookupMax);
  } else {
    const std::string prefix = name.substr(0, static_cast<size_t>(dot - 1));
    // An unknown prefix leaves sought as the single byte 0xFF and module 0.
    sought = std::string(1, '\xFF');
    for (uint16_t i = 1; i <= UnitCount; ++i) {
      if (UnitList[i] != nullptr && UpperEq(*UnitList[i], prefix)) {
        // Module numbers are the unit index plus 1, matching UnitList's layout.
        module = static_cast<uint16_t>(i + 1);
        sought = Cut(name.substr(static_cast<size_t>(dot)), kNameLookupMax);
        break;
      }
    }
  }
  // The name and module are remembered for error messages through LastSearchedName and
  // LastSearchedUnit.
  NGesucht = sought;
  LastUnit = module;
}

uint16_t VarNr(const std::string& name) {
  uint16_t module;
  std::string sought;
  if (gLocal) {
    module = static_cast<uint8_t>(gRefNr);
    sought = Cut(name, kNameLookupMax);
    NGesucht = sought;
    LastUnit = module;
  } else {
    SplitUnitName(name, module, sought);
  }
  // The search runs downward so that the newest declaration of a name wins. It starts at MaxVarPtr
  // when that is set and never goes above kMaxVars.
  const uint16_t start = std::min<uint16_t>(MaxVarPtr != 0 ? MaxVarPtr : VarCount, kMaxVars);
  for (uint16_t n = start; n >= 1; --n) {
    const TVarEntry& e = VarList[n];
    // References are skipped, since they share another entry's object.
    if (TestFlags(e.Flags, kVarFlagReference) || e.Obj == nullptr) continue;
    if (e.Obj->Name == sought && (module == 0 || e.Obj->Module == module)) {
      // A hit inside the current frame is returned frame-relative.
      if (VarPtr > 0 && n > VarPtr) return static_cast<uint16_t>((n - VarPtr) | kFrameBit);
      return n;
    }
  }
  // If no table entry matches, the system variables are searched by the full, uncut name.
  return SysVarNr(name);
}

uint16_t AbsVarNr(const std::string& name) {
  // Unlike VarNr, there is no module, frame or reference handling here; the plain table number of
  // the newest match is returned.
  for (uint16_t n = std::min(VarCount, kMaxVars); n >= 1; --n) {
    const TVdbVariable* v = VarList[n].Obj;
    if (v != nullptr && v->Name == name) return n;
  }
  return SysVarNr(name);
}

bool IsValidVarNo(uint16_t varNo) {
  const uint16_t n = NormVarNr(varNo);
  // A system number is valid only up to the current system variable count.
  return (n >= 1 && n <= VarCount) || (n > kSysVarBase && n <= kSysVarBase + SysVarCount);
}

bool IsVarConstant(uint16_t varNo) {
  const uint16_t n = NormVarNr(varNo);
  if (n >= 1 && n <= VarCount) return TestFlags(VarList[n].Flags, kVarFlagConstant);
  // Everything outside the scope table, system variables included, counts as constant.
  return true;
}

bool StatFun(const std::string& name) {
  if (name.empty()) return false;
  const auto c = static_cast<uint8_t>(name[0]);
  // A first byte of 240..246 marks a definition variable name.
  return c >= 240 && c <= 246;
}

int32_t GetMaxVarNo() { return VarCount; }
int32_t VarGetCountVariables() { return VarCount; }

void MarkVars() {
  MarkJobs();
  // Entries 1..VarCount are copied raw (pointer and flags) onto the save stack, then the three
  // counters; ReleaseVars pops them in reverse order.
  if (VarCount > 1) Push(&VarList[1], VarCount * sizeof(TVarEntry));
  PushValue(VarCount);
  PushValue(VarPtr);
  PushValue(MaxVarPtr);
  // The outer scope's objects are kept on the save stack; their slots are
  // emptied so that nothing in the new scope reaches or frees them.
  for (uint16_t n = 2; n <= VarCount; ++n) VarList[n] = TVarEntry{};
  // Slot 1 stays in place and is shared by both scopes.
  VarCount = 1;
  VarPtr = 0;
  MaxVarPtr = 0;
}

void ReleaseVars() {
  // The new scope's objects are freed before the saved entries are copied back over their slots.
  ClearVars();
  PopValue(MaxVarPtr);
  PopValue(VarPtr);
  PopValue(VarCount);
  if (VarCount > 1) Pop(&VarList[1], VarCount * sizeof(TVarEntry));
  ReleaseJobs();
}

void ClearVars() {
  // Frees from just above the frame base, never slot 1, up to VarCount, then shrinks VarCount to
  // that base. With VarPtr 10 and VarCount 15, slots 11..15 are freed and VarCount becomes 10.
  const uint16_t start = std::max<uint16_t>(static_cast<uint16_t>(VarPtr + 1), 2);
  for (uint16_t n = start; n <= VarCount && n <= kMaxVars; ++n) FreeEntry(VarList[n]);
  VarCount = std::max<uint16_t>(static_cast<uint16_t>(start - 1), 1);
}

int16_t VarWriteVariables(RamFile& f) {
  RamFileResult = 0;
  // The layout is the count, then for each entry from 2 its flag byte, its object header and, for
  // constants only, its value; slot 1 is not written.
  PutU16(f, VarCount);
  for (uint16_t n = 2; n <= VarCount; ++n) {
    const TVarEntry& e = VarList[n];
    Check(e.Obj != nullptr, "VarWriteVariables: entry without a variable");
    PutU8(f, e.Flags);
    e.Obj->WriteToRamFile(f);
    // Only constants carry a value; other variables come back empty when read.
    if (TestFlags(e.Flags, kVarFlagConstant)) e.Obj->WriteValueToRamFile(f);
  }
  return RamFileResult;
}

int16_t VarReadVariables(RamFile& f) {
  RamFileResult = 0;
  // The entries being replaced would otherwise be lost.
  for (uint16_t n = 2; n <= VarCount && n <= kMaxVars; ++n) FreeEntry(VarList[n]);
  VarCount = 1;
  const uint16_t count = GetU16(f);
  if (RamFileResult != 0) return RamFileResult;
  // RamFileResult is 0 at this point, so the result is kDamagedFile.
  if (count > kMaxVars) return static_cast<int16_t>(kDamagedFile | RamFileResult);
  for (uint16_t n = 2; n <= count; ++n) {
    uint8_t flags = GetU8(f);
    if (RamFileResult != 0) return RamFileResult;
    // Unknown flag bits, or array and definition together, mark the file as damaged.
    if ((flags & ~kKnownFlags) != 0 ||
        (TestFlags(flags, kVarFlagArray) && TestFlags(flags, kVarFlagDefined)))
      return kDamagedFile;
    // The entry owns what it reads, whatever it pointed at when written.
    flags = static_cast<uint8_t>(flags & ~kVarFlagReference);
    // The unique_ptr frees the object on every early return below; only a fully read entry is
    // released into the table.
    std::unique_ptr<TVdbVariable> obj;
    if (TestFlags(flags, kVarFlagDefined)) {
      obj = std::make_unique<TVdbDefVariable>(f);
    } else if (TestFlags(flags, kVarFlagArray)) {
      auto a = std::make_unique<TVdbArrayVariable>(f);
      if (a->ShapeRefused) return kDamagedFile;
      obj = std::move(a);
    } else {
      obj = std::make_unique<TVdbSingleVariable>(f);
    }
    if (RamFileResult != 0) return RamFileResult;
    // Only scalar string, real and definition constants have a stored value; any other constant is
    // refused as damage before anything is read.
    if (TestFlags(flags, kVarFlagConstant)) {
      const uint16_t t = obj->VarType;
      if (TestFlags(flags, kVarFlagArray) ||
          (t != kVarTypeString && t != kVarTypeReal && t != kVarTypeDef))
        return kDamagedFile;
      obj->ReadValueFromRamFile(f);
      if (RamFileResult != 0) return RamFileResult;
    }
    VarList[n] = TVarEntry{obj.release(), flags};
    // VarCount follows each stored entry, so after an early return the table holds exactly the
    // entries read so far.
    VarCount = n;
  }
  return 0;
}

// ===========================================================================
// Value operations by number.

int16_t GetVar(uint16_t varNo, uint16_t mode, void* buffer, uint16_t& resType, uint16_t& depend) {
  const uint16_t n = NormVarNr(varNo);
  if (!IsValidVarNo(n)) return 25;
  TVdbVariable* v = VarGetVariable(n);
  if (v == nullptr) return 25;  // a reference not bound yet
  auto* s = AsSingle(v);
  // Arrays give 0 and leave buffer, resType and depend untouched.
  if (s == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  switch (s->VarType) {
    case kVarTypeDef:
      // A definition variable is computed on each read by the CalcDefFunction hook from its stored
      // text.
      return CalcDefFunction(s->Text, static_cast<uint8_t>(mode), buffer, resType, depend);
    case kVarTypeReal:
    case kVarTypeObject:
      resType = s->VarType;
      depend = 0;
      // The eight stored bytes are copied as they are, and resType keeps the variable's own code.
      std::memcpy(out, s->Value, 8);
      return 0;
    case kVarTypeString: {
      resType = kVarTypeString;
      depend = 0;
      // Text longer than kShortStringMax is cut to fit the length byte.
      const std::string t = Cut(s->Text, kShortStringMax);
      out[0] = static_cast<uint8_t>(t.size());
      std::memcpy(out + 1, t.data(), t.size());
      return 0;
    }
    case kVarTypeInt16:
      resType = kVarTypeReal;
      depend = 0;
      // 16-bit integers are handed out as reals: an Error value of 3 reads as 3.0 of type REAL.
      EncodeDouble(out, s->GetInt16Value());
      return 0;
    case kVarTypeBits:
      s->GetBitValue();
      return 0;
    default:
      return 0;
  }
}

int16_t GetVarAsVariant(uint16_t varNo, uint16_t mode, TVdbVariant& v, uint16_t& depend) {
  const uint16_t n = NormVarNr(varNo);
  // An unbound reference gives 25 here too; any non-scalar raises bad_cast through SingleAt.
  if (!IsValidVarNo(n) || VarGetVariable(n) == nullptr) return 25;
  TVdbSingleVariable& s = SingleAt(n);
  switch (s.VarType) {
    case kVarTypeDef: {
      uint8_t buf[kValueBufferSize] = {};
      uint16_t resType = kVarTypeNone;
      uint16_t dep = 0;
      // The definition result arrives in the old form and is converted; its error code and
      // dependency are passed through.
      const int16_t r = CalcDefFunction(s.Text, static_cast<uint8_t>(mode), buf, resType, dep);
      VdbVariantSetOldVdbVariant(v, resType, buf);
      depend = dep;
      return r;
    }
    case kVarTypeObject:
      VdbVariantSetObjectValue(v, kVarTypeObject, s.GetObjectValue());
      depend = 0;
      return 0;
    case kVarTypeReal:
      VdbVariantSetDoubleValue(v, s.GetDoubleValue());
      depend = 0;
      return 0;
    case kVarTypeString:
      VdbVariantSetStringValue(v, s.Text);
      depend = 0;
      return 0;
    case kVarTypeInt16:
      VdbVariantSetDoubleValue(v, s.GetInt16Value());
      depend = 0;
      return 0;
    default:
      if (IsClassType(s.VarType)) {
        VdbVariantSetObjectValue(v, s.VarType, s.GetObjectValue());
        return 0;
      }
      throw EAssertionFailed("Assertion failure");
  }
}

namespace {

// Steps 1 to 4 of an assignment; the scalar to assign to, or nullptr when
// `result` is the answer.
TVdbSingleVariable* AssignTarget(uint16_t varNo, int16_t& errCode, int16_t& result) {
  // -1 counts as success. The code is written into the Error system variable first, and VarCheck
  // then clears it from the returned result.
  if (errCode == -1) errCode = 0;
  SetSysVar(kSysError, static_cast<uint16_t>(errCode));
  if (VarCheck) errCode = 0;
  result = errCode;
  const uint16_t n = NormVarNr(varNo);
  // Number 0, numbers past VarCount (system variables among them) and _TestSel mode assign nothing
  // and return the error code.
  if (n == 0 || n > VarCount || _TestSel) return nullptr;
  TVdbVariable* v = VarGetVariable(n);
  if (v == nullptr) return nullptr;
  // Arrays cannot be assigned whole: the result is 56 with Missed "[".
  if (AsArray(v) != nullptr) {
    Missed = "[";
    result = 56;
    return nullptr;
  }
  return static_cast<TVdbSingleVariable*>(v);
}

int16_t Mismatch(uint16_t vtype, const TVdbSingleVariable& s) {
  // For example, assigning a STRING value to a REAL variable leaves Missed as "STRING->REAL".
  Missed = GetTypeName(vtype) + "->" + GetTypeName(s.VarType);
  return 44;
}

}  // namespace

int16_t VarSetValue(uint16_t varNo, uint16_t vtype, const void* value, int16_t errCode) {
  int16_t result = 0;
  TVdbSingleVariable* s = AssignTarget(varNo, errCode, result);
  if (s == nullptr) return result;
  try {
    // A std::exception from the setter becomes the mismatch result 44. The setters check the type
    // before writing, so the variable keeps its value.
    AssignOld(*s, vtype, value);
  } catch (const std::exception&) {
    return Mismatch(vtype, *s);
  }
  return result;
}

int16_t VarSetValueAsVariant(uint16_t varNo, const TVdbVariant& v, int16_t errCode) {
  int16_t result = 0;
  TVdbSingleVariable* s = AssignTarget(varNo, errCode, result);
  if (s == nullptr) return result;
  uint16_t vtype = v.VarType;
  // Class codes assign as objects, and SetObjectValue adjusts reference counts when the target is
  // a class variable.
  if (vtype >= kVarTypeFirstClass) vtype = kVarTypeObject;
  try {
    switch (vtype) {
      case kVarTypeString:
      case kVarTypeDef:
        s->SetStringValue(v.Text);
        break;
      case kVarTypeReal:
        s->SetDoubleValue(v.AsDouble());
        break;
      case kVarTypeObject:
        s->SetObjectValue(v.AsInt32());
        break;
      default:
        throw EAssertionFailed("Assertion failure");
    }
  } catch (const std::exception&) {
    return Mismatch(v.VarType, *s);
  }
  return result;
}

uint16_t GetVarType(uint16_t varNo) {
  const TVdbVariable* v = VarGetVariable(varNo);
  return v ? v->VarType : kVarTypeNone;
}

bool VarIsArray(uint16_t varNo) {
  const TVarEntry* e = EntryAt(NormVarNr(varNo));
  return e != nullptr && TestFlags(e->Flags, kVarFlagArray);
}

bool VarIsDef(uint16_t varNo) {
  const TVarEntry* e = EntryAt(NormVarNr(varNo));
  return e != nullptr && TestFlags(e->Flags, kVarFlagDefined);
}

TableSet VarGetFiles(uint16_t varNo) {
  const auto* s = AsSingle(VarGetVariable(NormVarNr(varNo)));
  return s ? s->Files : 0;
}

const std::string& VarName(uint16_t varNo, uint16_t& vtype) {
  const TVdbVariable* v = VarGetVariable(NormVarNr(varNo));
  // The name is copied into the shared StatStr, so the returned reference changes on the next
  // call.
  StatStr = v ? Cut(v->Name, kShortStringMax) : std::string();
  vtype = v ? v->VarType : kVarTypeNone;
  return StatStr;
}

int32_t GetArrayVar(uint16_t varNo, bool withIndex, std::span<const int32_t> index, void*& p) {
  TVdbArrayVariable& a = ArrayAt(NormVarNr(varNo));
  p = a.Data;
  // Bit arrays and calls without an index get the base address.
  if (a.VarType == kVarTypeBits || !withIndex) return a.VarType;
  const ArrayRec& s = a.Shape;
  // Too few indexes, or an index outside 0..bound, gives -81.
  if (index.size() < s.DimCount) return -81;
  int64_t offset = 0;
  int64_t multiplier = 1;
  // The last index varies fastest. For example, bounds [2,3] (3 x 4 elements) with index (1,2)
  // give offset 2 + 1 * 4 = 6, which is byte 48 for REAL.
  for (int i = s.DimCount; i >= 1; --i) {
    const int32_t ix = index[static_cast<size_t>(i - 1)];
    if (ix < 0 || ix > s.Dims[i - 1]) return -81;
    offset += int64_t{ix} * multiplier;
    multiplier *= int64_t{s.Dims[i - 1]} + 1;
  }
  // The element at the offset must also end inside the buffer.
  if (offset * s.ElemSize > int64_t{s.TotalSize} - s.ElemSize) return -81;
  if (a.IsStringArray()) {
    // String arrays are addressed by pointer slot, the others by byte offset.
    p = static_cast<TStrElem*>(a.Data) + offset;
  } else {
    p = static_cast<uint8_t*>(a.Data) + offset * s.ElemSize;
  }
  return a.VarType;
}

uint16_t GetArrayDim(uint8_t i, uint16_t varNo) {
  return static_cast<uint16_t>(ArrayAt(NormVarNr(varNo)).GetDimension(i));
}

uint8_t VarGetArrayDim(uint16_t varNo) { return ArrayAt(NormVarNr(varNo)).Shape.DimCount; }

void* GetArrayMemory(uint16_t varNo) { return ArrayAt(NormVarNr(varNo)).Data; }

int32_t GetArraySize(uint16_t varNo) { return ArrayAt(NormVarNr(varNo)).Shape.TotalSize; }

int16_t ClrArray(bool doClear, uint16_t varNo) {
  // Clearing frees a string array's strings and zeroes any other array; with doClear false nothing
  // is looked up.
  if (doClear) ArrayAt(varNo).Clear();
  return 0;
}

int16_t GetVarBuffer(uint16_t varNo, void* dest, int32_t maxLen) {
  TVdbArrayVariable& a = ArrayAt(varNo);
  if (a.IsStringArray()) return 44;  // its elements are owned strings, not bytes
  // At most TotalSize bytes are copied, and a negative maxLen copies nothing.
  const int32_t n = std::clamp(maxLen, 0, a.Shape.TotalSize);
  if (n > 0) std::memcpy(dest, a.Data, static_cast<size_t>(n));
  return 0;
}

void SetVarBuffer(uint16_t varNo, const void* src, int32_t maxLen) {
  TVdbArrayVariable& a = ArrayAt(varNo);
  // String arrays are left untouched, since their buffer holds owned pointers.
  if (a.IsStringArray()) return;
  const int32_t n = std::clamp(maxLen, 0, a.Shape.TotalSize);
  if (n > 0) std::memcpy(a.Data, src, static_cast<size_t>(n));
}

bool InArray(int32_t value, uint16_t varNo) {
  TVdbArrayVariable& a = ArrayAt(varNo);
  if (a.VarType != kVarTypeReal) return false;
  const auto* d = static_cast<const uint8_t*>(a.Data);
  const int64_t count = a.Shape.TotalSize / 8;
  for (int64_t i = 0; i < count; ++i) {
    const double x = DecodeDouble(d + 8 * i);
    // Values are compared after rounding, and the scan stops at the first 0.0: in [5, 7, 0, 9] the
    // 9 is never seen.
    if (RROUND(x) == value) return true;
    if (x == 0.0) break;
  }
  return false;
}

int16_t SortArray(TStrElem* items, int16_t high) {
  if (high < 0) return 0;
  ScopedSortRun sortRun;
  try {
    // Element pointers, not strings, go through the sorter, so each string stays owned by the
    // slots 0..high.
    for (int i = 0; i <= high; ++i) ToSort(&items[i], sizeof(TStrElem));
    SortStart(StrElemLess, nullptr);
    for (int i = 0; i <= high; ++i) FromSort(&items[i], sizeof(TStrElem));
  } catch (const std::bad_alloc&) {
    return 99;
  }
  return 0;
}

int16_t SortArrayVar(bool doSort, uint16_t varNo, int16_t high) {
  if (high < 0) return 0;
  TVdbArrayVariable& a = ArrayAt(varNo);
  if (!a.IsStringArray()) return 44;
  if (!doSort) return 0;
  // high is capped at the first dimension's bound.
  const auto last = static_cast<int16_t>(std::min<int32_t>(high, a.Shape.Dims[0]));
  return SortArray(static_cast<TStrElem*>(a.Data), last);
}

TTextZeile* GetStringArrayAsTextList(uint16_t varNo) {
  const auto* a = AsArray(VarGetVariable(NormVarNr(varNo)));
  if (a == nullptr || !a->IsStringArray() || a->Data == nullptr) return nullptr;
  TTextZeile* list = nullptr;
  TTextListBuilder builder(list);
  const auto* e = static_cast<const TStrElem*>(a->Data);
  // The list stops at the first empty element, so a gap ends it.
  for (int64_t i = 0; i < a->ElementCount() && e[i] != nullptr; ++i) builder.Append(*e[i], e_hard);
  return list;
}

void GetVarMarkList(uint16_t varNo, MarkList& ml) {
  TVdbVariable* v = VarGetVariable(varNo);
  if (auto* s = AsSingle(v)) {
    // Marks scalars copy their own list; other scalars add nothing.
    if (s->VarType == kVarTypeMarks) CopyMarkList(s->MarkListRef(), ml);
    return;
  }
  auto* a = AsArray(v);
  if (a == nullptr || a->Data == nullptr) return;
  if (a->VarType == kVarTypeReal) {
    // A number is checked against ml only when ml already held marks at the start.
    const bool hadMarks = !ml.Empty();
    const auto* d = static_cast<const uint8_t*>(a->Data);
    const int64_t count = a->Shape.TotalSize / 8;
    for (int64_t i = 0; i < count; ++i) {
      const double x = DecodeDouble(d + 8 * i);
      // Zero ends the list and non-positive numbers are skipped: [4, -2, 7, 0, 9] with an empty ml
      // gives 4 and 7.
      if (x == 0.0) break;
      const int32_t recNo = RROUND(x);
      if (recNo <= 0) continue;
      if (hadMarks && ml.Contains(recNo)) continue;
      ml.Append(recNo);
    }
  } else if (a->VarType == kVarTypeBits) {
    const TBitArray bits{a->Shape.TotalSize, static_cast<uint8_t*>(a->Data)};
    // Bit n, counted from 1, stands for record n; the scan covers every bit of the buffer, up to
    // the int32 limit.
    const int64_t last = std::min<int64_t>(int64_t{a->Shape.TotalSize} * 8, kInt32Max);
    for (int64_t n = 1; n <= last; ++n)
      if (TestBit(bits, static_cast<int32_t>(n))) ml.Append(static_cast<int32_t>(n));
  }
}

void SetVarMarkList(uint16_t varNo, const MarkList& ml) {
  TVdbVariable* v = VarGetVariable(varNo);
  if (auto* s = AsSingle(v)) {
    if (s->VarType == kVarTypeMarks) CopyMarkList(ml, s->MarkListRef());
    return;
  }
  auto* a = AsArray(v);
  if (a == nullptr || a->Data == nullptr) return;
  if (a->VarType == kVarTypeReal) {
    auto* d = static_cast<uint8_t*>(a->Data);
    const int64_t count = a->Shape.TotalSize / 8;
    int64_t i = 0;
    // One double is written per mark until the array is full; slots after the last mark keep their
    // old values.
    for (int32_t recNo : ml) {
      if (i >= count) break;
      EncodeDouble(d + 8 * i++, recNo);
    }
  } else if (a->VarType == kVarTypeBits) {
    const TBitArray bits{a->Shape.TotalSize, static_cast<uint8_t*>(a->Data)};
    // Bits are only set here, never cleared.
    for (int32_t recNo : ml) SetBit(bits, recNo);
  }
}

// ===========================================================================
// System variables.

void ResetSysVars() {
  // DateStr(Today) and TimeStr(Now) compiled.
  static const std::string kToday("\xC8\x05\x28\xCF\x21\x29", 6);
  static const std::string kNow("\xC8\x04\x28\xCF\x22\x29", 6);
  // Whatever the eight system slots held is freed first, so a repeated reset does not leak.
  for (uint16_t i = 1; i <= 8; ++i) FreeEntry(VarList[kSysVarBase + i]);
  auto single = [](const char* name, uint16_t type) {
    return new TVdbSingleVariable(name, type, 0, 0);
  };
  auto* error = single("Error", kVarTypeInt16);
  error->SetInt16Value(0);
  auto* today = new TVdbDefVariable("today", kVarTypeDef, 0, 0);
  today->SetStringValue(kToday);
  auto* now = new TVdbDefVariable("now", kVarTypeDef, 0, 0);
  now->SetStringValue(kNow);
  auto* line = single("Line", kVarTypeReal);
  line->SetDoubleValue(0);
  auto* page = single("Page", kVarTypeReal);
  page->SetDoubleValue(0);
  auto* path = single("VDB-Path", kVarTypeString);
  path->SetStringValue(ProgramLoadPath());
  auto* margin = single("ToMargin", kVarTypeInt16);
  margin->SetInt16Value(-2);
  auto* browser = single("SysBrowser", kVarTypeObject);
  // SysBrowser gets 0 through SetDoubleValue, so no object reference count is touched.
  browser->SetDoubleValue(0);
  TVdbVariable* vars[8] = {error, today, now, line, page, path, margin, browser};
  // The position in this list is the index that GetSysVar and SetSysVar take, from 1 for Error to
  // 8 for SysBrowser.
  for (uint16_t i = 0; i < 8; ++i) VarList[kSysVarBase + 1 + i] = TVarEntry{vars[i], 0};
  SysVarCount = 8;
}

int16_t GetSysVar(uint8_t i) {
  Check(i >= 1 && i <= SysVarCount, "GetSysVar: no such system variable");
  const auto& s = SingleAt(static_cast<uint16_t>(kSysVarBase + i));
  if (s.VarType == kVarTypeInt16) return s.GetInt16Value();
  // A real system variable is rounded to a 16-bit value; strings, definitions and objects read as
  // 0.
  if (s.VarType == kVarTypeReal) return static_cast<int16_t>(RROUND(s.GetDoubleValue()));
  return 0;
}

void SetSysVar(uint8_t i, uint16_t value) {
  Check(i >= 1 && i <= SysVarCount, "SetSysVar: no such system variable");
  // SetInt16Value raises for strings, definitions and objects, so only Error, Line, Page and
  // ToMargin accept this.
  SingleAt(static_cast<uint16_t>(kSysVarBase + i)).SetInt16Value(static_cast<int16_t>(value));
}

uint16_t SysVarNr(const std::string& name) {
  for (uint16_t i = 1; i <= SysVarCount; ++i) {
    const TVdbVariable* v = VarList[kSysVarBase + i].Obj;
    // Names are compared exactly, case included.
    if (v != nullptr && v->Name == name) return static_cast<uint16_t>(kSysVarBase + i);
  }
  return 0;
}

// ===========================================================================
// Procedures and modules.

TJobRec* JobListe[kMaxJobs + 1] = {};
uint16_t LastJob = 0;
uint16_t UnitCount = 0;
TLastErrorRec LastError;

uint16_t AddJob(const std::string& text, int32_t entry, uint16_t& pos, int16_t& err) {
  if (LastJob >= kMaxJobs) {
    err = 99;
    return 0;
  }
  // Parsing starts at position 1 of the header text, and the first word is the procedure name.
  pos = 1;
  std::string name;
  NextWord(text, pos, name);
  if (name.empty()) {
    err = 25;
    return 0;
  }
  auto* job = new TJobRec;
  job->Name = name;
  job->Module = static_cast<uint8_t>(gRefNr);
  job->Entry = entry;
  // The job is registered before its parameters are parsed, so a parse error still returns its
  // number with err set, and the job stays listed.
  JobListe[++LastJob] = job;
  const uint16_t no = LastJob;
  err = 0;
  Skip(text, pos);
  if (CharAt(text, pos) == '(') {
    // Parameter groups are separated by ';' and each is parsed by DefineVars as parameters of this
    // job, e.g. "(a, b: REAL; VAR c: STRING)".
    do {
      ++pos;  // past '(' or ';'
      DefineVars(no, text, pos, true, err);
      if (err != 0) return no;
      Skip(text, pos);
    } while (CharAt(text, pos) == ';');
    Skip(text, pos);
    if (CharAt(text, pos) != ')') {
      err = 56;
      Missed = ")";
      return no;
    }
  }
  // Consuming ')' lets the result type follow: "P(x: REAL): STRING" gives STRING, and no ':'
  // leaves type 0.
  if (CharAt(text, pos) == ')') ++pos;
  uint16_t type = ReadDeclType(text, pos);
  if (type == 255) {
    err = 44;
    return no;
  }
  if (type == kVarTypeInt32) type = kVarTypeReal;
  job->ResultType = type;
  // The parameter variables are created once, without call instances, and err is the result of
  // that step.
  err = InitVars(job->Params, false);
  return no;
}

void DelJobs() {
  for (uint16_t n = LastJob; n >= 1; --n) FreeJob(JobListe[n]);
  LastJob = 0;
}

std::string JobName(uint16_t n) {
  if (n == 0 || n > LastJob || JobListe[n] == nullptr) return std::string();
  return JobListe[n]->Name;
}

uint16_t JobNr(const std::string& name) {
  uint16_t module;
  std::string sought;
  SplitUnitName(name, module, sought);
  for (uint16_t n = LastJob; n >= 1; --n) {
    const TJobRec* job = JobListe[n];
    // The newest job of a name wins, as in VarNr.
    if (job != nullptr && job->Name == sought && (module == 0 || job->Module == module)) return n;
  }
  return 0;
}

uint16_t JobType(uint16_t n) {
  if (n == 0 || n > LastJob || JobListe[n] == nullptr) return 0;
  return JobListe[n]->ResultType;
}

std::string ProcName(uint16_t n) {
  uint16_t seen = 0;
  for (uint16_t i = 1; i <= LastJob; ++i) {
    // Only jobs of module 1 are counted, and n picks the n-th of them in registration order.
    if (JobListe[i] != nullptr && JobListe[i]->Module == 1 && ++seen == n) return JobListe[i]->Name;
  }
  return std::string();
}

void MarkJobs() {
  // Raw pointer copies go to the stack, and then the slots are emptied so that the inner scope's
  // DelJobs and DelUnits cannot free the saved records.
  if (LastJob > 0) Push(&JobListe[1], LastJob * sizeof(TJobRec*));
  PushValue(LastJob);
  if (UnitCount > 0) Push(&UnitList[1], UnitCount * sizeof(std::string*));
  PushValue(UnitCount);
  std::fill(std::begin(JobListe), std::end(JobListe), nullptr);
  std::fill(std::begin(UnitList), std::end(UnitList), nullptr);
  LastJob = 0;
  UnitCount = 0;
}

void ReleaseJobs() {
  // Mirrors MarkJobs: the inner units and jobs are freed first, then the saved counts and pointers
  // are popped back.
  DelUnits();
  PopValue(UnitCount);
  if (UnitCount > 0) Pop(&UnitList[1], UnitCount * sizeof(std::string*));
  DelJobs();
  PopValue(LastJob);
  if (LastJob > 0) Pop(&JobListe[1], LastJob * sizeof(TJobRec*));
}

int16_t VarWriteProcedures(RamFile& f) {
  RamFileResult = 0;
  // Each job is written as name, module, entry, parameter count and result type, followed by its
  // parameter records.
  PutU16(f, LastJob);
  for (uint16_t n = 1; n <= LastJob; ++n) {
    const TJobRec* job = JobListe[n];
    Check(job != nullptr, "VarWriteProcedures: empty job slot");
    WriteStrRamFile(f, job->Name);
    PutU8(f, job->Module);
    PutU32(f, static_cast<uint32_t>(job->Entry));
    PutU16(f, job->ParamCount);
    PutU16(f, job->ResultType);
    for (const TParamRec* r = job->Params; r != nullptr; r = r->Next) {
      WriteStrRamFile(f, r->Name);
      PutU16(f, r->VarType);
      PutU8(f, r->IsVar ? 1 : 0);
      PutU8(f, r->IsArray ? 1 : 0);
      PutU64(f, r->Files);
      if (r->IsArray) PutShape(f, r->Shape);
    }
    // A zero word ends the parameter list for the reader, which stops at an empty name.
    PutU32(f, 0);
  }
  return RamFileResult;
}

int16_t VarReadProcedures(RamFile& f) {
  RamFileResult = 0;
  // Whatever the registry held is replaced.
  DelJobs();
  DelUnits();
  // Module numbering restarts at 1 for anything declared afterwards.
  gRefNr = 1;
  const uint16_t count = GetU16(f);
  if (RamFileResult != 0) return RamFileResult;
  if (count > kMaxJobs) return static_cast<int16_t>(kDamagedFile | RamFileResult);
  // A job is counted only once it was read whole and found consistent.
  auto drop = [](int16_t result) {
    // drop frees the job being read and uncounts it, so the registry holds only complete jobs.
    FreeJob(JobListe[LastJob]);
    --LastJob;
    return result;
  };
  for (uint16_t n = 1; n <= count; ++n) {
    auto* job = new TJobRec;
    JobListe[++LastJob] = job;
    TDynString name;
    ReadDynStrRamFile(f, name);
    job->Name = name.value_or(std::string());
    job->Module = GetU8(f);
    job->Entry = static_cast<int32_t>(GetU32(f));
    job->ParamCount = GetU16(f);
    job->ResultType = GetU16(f);
    if (RamFileResult != 0) return drop(RamFileResult);
    uint16_t records = 0;
    for (;;) {
      TDynString recName;
      ReadDynStrRamFile(f, recName);
      if (RamFileResult != 0) return drop(RamFileResult);
      if (recName->empty()) break;
      const uint16_t type = GetU16(f);
      const uint8_t isVar = GetU8(f);
      const uint8_t isArray = GetU8(f);
      const TableSet files = GetU64(f);
      ArrayRec shape;
      if (isArray != 0) shape = GetShape(f);
      if (RamFileResult != 0) return drop(RamFileResult);
      // Flag bytes other than 0 and 1, an invalid array shape, or more than kMaxVars records mark
      // the file as damaged.
      if (isVar > 1 || isArray > 1 || (isArray != 0 && !ValidArrayRec(shape, type)) ||
          records == kMaxVars)
        return drop(kDamagedFile);
      // A name listed twice would be dropped by the append and leave the
      // parameter count pointing past the list.
      for (const TParamRec* r = job->Params; r != nullptr; r = r->Next)
        if (r->Name == *recName) return drop(kDamagedFile);
      AppendLokalParameter(LastJob, *recName, type, files, isVar != 0, isArray != 0, shape);
      ++records;
    }
    // ParamCount may not exceed the records read; the records after the parameters are the
    // procedure's locals.
    if (job->ParamCount > records) return drop(kDamagedFile);
  }
  return 0;
}

bool NewUnit(const std::string& name, int16_t& err) {
  // A name already listed, case ignored, gives false with err untouched; a full list gives false
  // with 99.
  for (uint16_t i = 1; i <= UnitCount; ++i)
    if (UnitList[i] != nullptr && UpperEq(*UnitList[i], name)) return false;
  if (UnitCount >= kMaxUnits) {
    err = 99;
    return false;
  }
  UnitList[++UnitCount] = new std::string(Cut(name, kShortStringMax));
  return true;
}

void DelUnits() {
  for (uint16_t i = UnitCount; i >= 1; --i) {
    delete UnitList[i];
    UnitList[i] = nullptr;
  }
  UnitCount = 0;
}

// ===========================================================================
// Error position.

namespace {

void RecordError(int16_t code, const std::string& text, uint16_t pos) {
  std::string t = Cut(text, kShortStringMax);
  // The text is cut to short-string length and its tabs become blanks before it is kept as
  // LastError.Text.
  std::replace(t.begin(), t.end(), '\t', ' ');
  LastError.Text = t;
  LastError.Code = code;
  LastError.Missed = Cut(Missed, kErrorMissedMax);
  LastError.Pos = pos;
}

}  // namespace

void SetSysError(int16_t code) {
  // -1 is stored as 0, the same as success.
  SetSysVar(kSysError, static_cast<uint16_t>(code == -1 ? 0 : code));
}

void SetErrorPos(int16_t code, const std::string& text, uint16_t pos) {
  RecordError(code, text, pos);
  // ErrorPos is capped at the length of the stored text, which may have been cut, and a negative
  // code reaches SetLastError as 0.
  ErrorPos = static_cast<uint16_t>(std::min<size_t>(pos, LastError.Text.size()));
  SetLastError(static_cast<uint16_t>(std::max<int16_t>(code, 0)), LastError.Missed);
  SetSysError(code);
}

void SetLastErrorPos(int16_t code, int16_t pos, const std::string& text, bool force) {
  // Without force, only the first error is kept until LastError.Code is reset. Code 0 records the
  // text and position without calling SetLastError.
  if (!force && LastError.Code != 0) return;
  RecordError(code, text, static_cast<uint16_t>(pos));
  ErrorPos = static_cast<uint16_t>(pos);
  if (code != 0) SetLastError(static_cast<uint16_t>(code), LastError.Missed);
}

// ===========================================================================
// Module start and end.

void StopVdbVars() {
  DelJobs();
  DelUnits();
  // Every scope slot is freed, slot 1 included, and then the eight system slots.
  for (uint16_t n = 1; n <= std::min(VarCount, kMaxVars); ++n) FreeEntry(VarList[n]);
  for (uint16_t i = 1; i <= 8; ++i) FreeEntry(VarList[kSysVarBase + i]);
  std::fill(std::begin(VarList), std::end(VarList), TVarEntry{});
  VarCount = 1;
  SysVarCount = 0;
  // GetVar is detached from the language hooks so that nothing reads the emptied table.
  LanguageHooks.GetVar = NoVarReader;
  started = false;
}

void StartVdbVars() {
  if (started) StopVdbVars();
  std::fill(std::begin(VarList), std::end(VarList), TVarEntry{});
  // Slot 1 is the fixed string variable that every scope shares.
  VarList[1] = TVarEntry{new TVdbSingleVariable("T-Eingabe", kVarTypeString, 0, 0), 0};
  VarCount = 1;
  VarCheck = false;
  _TestSel = false;
  SumRek = 0;
  gRefNr = 1;
  gLocal = false;
  LastJob = 0;
  UnitCount = 0;
  LastError = TLastErrorRec{};
  VarPtr = 0;
  MaxVarPtr = 0;
  // System variables are made after the table is cleared and before GetVar is installed; SetSysVar
  // and every assignment depend on them.
  ResetSysVars();
  LanguageHooks.GetVar = GetVar;
  started = true;
}

}  // namespace vdb
