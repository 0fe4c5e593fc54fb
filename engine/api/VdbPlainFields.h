// Plain fields: the fields of a table handle's record that a caller holding
// the record's copy (as VdbTableGetRecord fills it) can read straight from
// that copy, without an engine call per field.
//
// For the data-access components, which take each row's record once and
// read its fields many times (a grid paints, a scan sums). The engine says,
// once per table handle, which fields are stored in one of a few fixed forms
// (a short string, a little-endian integer, a double) and where their bytes
// and null byte lie in the copy; ReadPlainField decodes such a field for the
// value kinds its form answers exactly as VdbTableGetRecordField would, and
// declines every other kind, so the caller asks the engine for those. Every
// other field (enumerations, dates, time stamps, characters, expression
// columns, columns of a table below level 2) has form kPlainNone and is read
// through the engine.
//
// A layout stays right for the life of its table handle: a handle's columns
// and their places in its record are fixed when the handle is made.
//
// Needs nothing but the standard library and VdbCoding.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/api/VdbCoding.h"

namespace vdb {

enum TPlainForm : uint8_t {
  kPlainNone = 0,     // read through the engine
  kPlainText = 1,     // short string: length byte, then the characters
  kPlainUnsigned8 = 2,   // one unsigned byte
  kPlainSigned16 = 3,    // 16-bit signed
  kPlainSigned32 = 4,    // 32-bit signed
  kPlainBlock32 = 5,     // 32-bit first block of a memo or blob; 0 is no value
  kPlainDouble = 6,      // the 8 bytes of a double
};

// One field of a table handle's record.
struct TPlainField {
  TPlainForm Form = kPlainNone;
  uint16_t Bytes = 0;     // value bytes the record holds (before a null byte)
  uint32_t Offset = 0;    // the first value byte in the record
  int32_t NullAt = -1;    // the field's null byte (0: no value), -1 when none
};

// The layout of every field of table handle `table`, fields[n - 1] for field
// n. 0, or VDB_INVALID_TABLE_HANDLE (fields then empty).
int16_t VdbTableGetPlainFields(int8_t table, std::vector<TPlainField>& fields);

// The first n characters of text field f (form kPlainText) whose value
// starts at `at` into dest: the stored ones, then zeros for any the record
// has no bytes for, as the engine reads them.
inline void CopyPlainText(const TPlainField& f, const uint8_t* at, void* dest, size_t n) {
  const size_t stored = f.Bytes > 0 ? f.Bytes - 1u : 0u;
  const size_t copied = std::min(n, stored);
  std::memcpy(dest, at + 1, copied);
  if (copied < n) std::memset(static_cast<uint8_t*>(dest) + copied, 0, n - copied);
}

// Field f of rec (a record copy of the handle the layout came from) as a
// value of `kind` in dest, destSize bytes at most, with hasValue 1 for a
// value and 0 for none, exactly as VdbTableGetRecordField gives it. False
// (dest untouched) when f's form does not answer that kind or dest is too
// small: the caller then asks the engine.
inline bool ReadPlainField(const TPlainField& f, const uint8_t* rec, uint16_t kind, void* dest,
                           int32_t destSize, int32_t& hasValue) {
  constexpr uint16_t kNative = 0, kInteger = 1, kDouble = 2, kShortString = 4;
  if (f.Form == kPlainNone || rec == nullptr || dest == nullptr) return false;
  const uint8_t* at = rec + f.Offset;
  bool isNull = f.NullAt >= 0 && rec[f.NullAt] == 0;
  auto out = [&](const void* bytes, int32_t n) {
    if (destSize < n) return false;
    std::memcpy(dest, bytes, static_cast<size_t>(n));
    hasValue = isNull ? 0 : 1;
    return true;
  };
  // The value bytes of a number as the engine reads them: bytes past the
  // stored ones read as zeros.
  auto number = [&](uint8_t (&raw)[8]) {
    if (f.Bytes >= sizeof raw)
      std::memcpy(raw, at, sizeof raw);
    else
      std::memcpy(raw, at, f.Bytes);
  };
  switch (f.Form) {
    case kPlainText: {
      if (kind != kShortString || destSize < 1) return false;
      const size_t length = at[0];
      const size_t n = std::min<size_t>({length, static_cast<size_t>(destSize - 1), 255});
      uint8_t* d = static_cast<uint8_t*>(dest);
      d[0] = static_cast<uint8_t>(n);
      CopyPlainText(f, at, d + 1, n);
      hasValue = length == 0 ? 0 : 1;
      return true;
    }
    case kPlainUnsigned8:
    case kPlainSigned16:
    case kPlainSigned32:
    case kPlainBlock32: {
      uint8_t raw[8] = {};
      number(raw);
      const int32_t width = f.Form == kPlainUnsigned8 ? 1 : f.Form == kPlainSigned16 ? 2 : 4;
      const int32_t v = width == 1 ? raw[0] : width == 2 ? DecodeInt16(raw) : DecodeInt32(raw);
      if (f.Form == kPlainBlock32 && v == 0) isNull = true;
      if (kind == kInteger) return out(&v, sizeof v);
      if (kind != kNative) return false;
      if (width == 4) return out(&v, sizeof v);
      return out(raw, width);
    }
    case kPlainDouble: {
      if (kind != kDouble && kind != kNative) return false;
      uint8_t raw[8] = {};
      number(raw);
      const double v = DecodeDouble(raw);
      return out(&v, sizeof v);
    }
    default:
      return false;
  }
}

}  // namespace vdb
