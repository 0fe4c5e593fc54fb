// Plain field writes: the counterpart of ReadPlainField for a caller that
// builds a record copy itself (the data-access components fill a new or
// edited record field by field before they hand it to the engine whole).
//
// WritePlainField stores a value of one of the kinds a plain field's form
// takes without converting it into that field of the copy, byte for byte as
// VdbTableSetRecordField would store it, and declines every other kind (and
// every field of form kPlainNone), so the caller asks the engine for those.
// What the engine writes, and so what this writes: the field's value bytes
// (a number's own bytes cut to or kept within the bytes the field holds, the
// value bytes past them as they were; a text's length byte and characters
// with zeros after them) and, for a field with a null byte, that byte (0 for
// no value, the value bytes then all zeros).
//
// The layout comes from VdbTableGetPlainFields (VdbPlainFields.h) and stays
// right for the life of its table handle. Needs nothing but the standard
// library and VdbCoding.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/api/VdbCoding.h"
#include "engine/api/VdbPlainFields.h"

namespace vdb {

// Stores src, a value of `kind`, in field f of rec (a record copy of the
// handle the layout came from), with no value when isNull. The kinds a form
// takes: a short string (length byte first) for kPlainText, the field's own
// bytes (kind 0) for the number forms, and a double (kind 0 or 2) for
// kPlainDouble. False (rec untouched) for any other kind or form: the caller
// then asks the engine.
inline bool WritePlainField(const TPlainField& f, uint8_t* rec, uint16_t kind, const void* src,
                            bool isNull) {
  constexpr uint16_t kNative = 0, kDouble = 2, kShortString = 4;
  if (f.Form == kPlainNone || rec == nullptr || src == nullptr || f.Bytes == 0) return false;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* at = rec + f.Offset;
  // A number's bytes: as many as the field holds, the rest of the field's
  // value bytes kept.
  auto number = [&](const uint8_t* bytes, size_t n) {
    std::memcpy(at, bytes, std::min<size_t>(n, f.Bytes));
  };
  switch (f.Form) {
    case kPlainText: {
      if (kind != kShortString) return false;
      // At most as many characters as the field is declared for (its bytes
      // less the length byte, or its bytes where a null byte follows).
      const size_t declared = f.NullAt >= 0 ? f.Bytes : f.Bytes - 1u;
      const size_t n = std::min<size_t>(s[0], declared);
      at[0] = static_cast<uint8_t>(n);
      const size_t copied = std::min<size_t>(n, f.Bytes - 1u);
      std::memcpy(at + 1, s + 1, copied);
      std::memset(at + 1 + copied, 0, f.Bytes - 1u - copied);
      break;
    }
    case kPlainUnsigned8:
      if (kind != kNative) return false;
      number(s, 1);
      break;
    case kPlainSigned16: {
      if (kind != kNative) return false;
      uint8_t raw[2];
      EncodeInt16(raw, DecodeInt16(s));
      number(raw, sizeof raw);
      break;
    }
    case kPlainSigned32:
    case kPlainBlock32: {
      if (kind != kNative) return false;
      uint8_t raw[4];
      EncodeInt32(raw, DecodeInt32(s));
      number(raw, sizeof raw);
      break;
    }
    case kPlainDouble: {
      if (kind != kNative && kind != kDouble) return false;
      uint8_t raw[8];
      EncodeDouble(raw, DecodeDouble(s));
      number(raw, sizeof raw);
      break;
    }
    default:
      return false;
  }
  if (f.NullAt >= 0) {
    if (isNull) std::memset(at, 0, f.Bytes);
    rec[f.NullAt] = isNull ? 0 : 1;
  }
  return true;
}

}  // namespace vdb
