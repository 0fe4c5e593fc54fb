// Typed values of the language. TVdbVariant is the value that the
// interpreter, the variables and the calls pass around; the routines here set
// and read it and convert it to and from the older result form in which the
// evaluator hands values to the storage engine, the cursors and the engine
// API: a type-code word and a buffer of at most 255 bytes plus a length byte.
//
// Contents of the old form by type code:
//   0            the buffer (MaxLen + 1 bytes) filled with zero bytes
//   1            a short string (length byte, then the characters)
//   3            a double (8 bytes)
//   16, 7, 11    a 32-bit signed integer (4 bytes)
//   32, >= 1000  written: the object id as a double (8 bytes);
//                read: the object id as a 32-bit signed integer (4 bytes)
// Numbers are stored as the machine holds them (little-endian, unaligned).
#pragma once

#include <cstdint>
#include <string>

#include "engine/language/VdbVars.h"

namespace vdb {

// Type codes that only typed values use (the variable codes are in VdbVars).
constexpr uint16_t kVarTypeMemo = 7;   // memo link (32-bit integer)
constexpr uint16_t kVarTypeBlob = 11;  // blob link (32-bit integer); the same
                                       // code as a definition text

// A typed value. The record owns its text; nothing else needs releasing.
struct TVdbVariant {
  uint16_t VarType = kVarTypeNone;
  // Text of a string value (type 1) or of a definition (type 11 set by
  // VdbVariantSetDefValue). Kept when the type changes.
  std::string Text;
  // A double (type 3), or a 32-bit signed integer in the first four bytes: an
  // integer (16), a memo link (7), a blob link (11), an object id (32 and
  // class codes of 1000 and above).
  uint8_t Value[8] = {};

  double AsDouble() const;
  int32_t AsInt32() const;
};

// VarType := 0; Text is left as it was.
void VdbVariantInit(TVdbVariant& V);
void VdbVariantClear(TVdbVariant& V);
// Does nothing; the owner's destructor releases the text.
void VdbVariantDone(TVdbVariant& V);

void VdbVariantSetStringValue(TVdbVariant& V, const std::string& S);  // type 1
void VdbVariantSetDefValue(TVdbVariant& V, const std::string& S);     // type 11
void VdbVariantSetDoubleValue(TVdbVariant& V, double X);              // type 3
void VdbVariantSetInt32Value(TVdbVariant& V, int32_t N);              // type 16
void VdbVariantSetMemoValue(TVdbVariant& V, int32_t Link);            // type 7
void VdbVariantSetBlobValue(TVdbVariant& V, int32_t Link);            // type 11
// VarType := ClassCode (32 or a registered class code), Value := Id.
void VdbVariantSetObjectValue(TVdbVariant& V, uint16_t ClassCode, int32_t Id);

// The value as text: type 3 in the general float form (up to 15 significant
// digits, '.' as decimal point, "E" and the exponent outside 1E-5 .. 1E15),
// type 1 its Text, types 16, 7, 11, 32 and >= 1000 the decimal integer.
// Any other type (0 included) raises EAssertionFailed.
std::string VdbVariantGetLongStringValue(const TVdbVariant& V);

// Writes V in the old form: ResType := VarType and the buffer as in the table
// above; a string is cut to MaxLen characters. MaxLen is taken within 0..255.
// Buf must hold MaxLen + 1 bytes and at least 8. An unknown type raises
// EAssertionFailed before anything is written.
void VdbVariantGetOldVdbVariant(const TVdbVariant& V, uint16_t& ResType, void* Buf,
                                int32_t MaxLen);

// Sets V from the old form (type ResType, contents at Buf). Type 0 clears V;
// an unknown type raises EAssertionFailed and leaves V unchanged.
void VdbVariantSetOldVdbVariant(TVdbVariant& V, uint16_t ResType, const void* Buf);

}  // namespace vdb
