/*
 * Gives the text of one browse column for a table's current record, built from the column's
 * compiled definition, cut to fit and zero-terminated in the caller's buffer. MachTabZeile picks
 * the form by the definition's first byte: a direct column, a column reached along a link chain
 * set up in DirektChain, or an expression evaluated by Berechne. The column forms end in
 * FormatColumn, which chooses the text by the column's data type. Every form hands its text to
 * CopyOut.
 */
#include "engine/language/WTabForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVariant.h"
#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

uint8_t At(const std::string& code, size_t pos) { return static_cast<uint8_t>(code[pos - 1]); }

// x with `digits` digits after the point ('.'), right-aligned in at least
// `width` characters (both cut to what a short string holds).
std::string FixedText(double x, uint16_t width, uint16_t digits) {
  const int w = std::min<int>(width, kShortStringMax);
  const int d = std::min<int>(digits, kShortStringMax);
  char out[1024];
  // %*.*f pads to at least w characters with d digits after the point, so w 6 and d 2 print
  // 3.14159 as "  3.14".
  const int n = std::snprintf(out, sizeof out, "%*.*f", w, d, x);
  if (n < 0) return std::string();
  return std::string(out, std::min<size_t>(static_cast<size_t>(n), sizeof out - 1))
      .substr(0, kShortStringMax);
}

void CopyOut(const std::string& text, char* buf, uint16_t bufLen) {
  const size_t n = std::min<size_t>(text.size(), bufLen - 1u);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// The text of column c of table t's record buffer; decimals is the format
// number read from the definition (0: none).
void FormatColumn(FNr t, uint16_t c, uint16_t decimals, char* buf, uint16_t bufLen) {
  TVdbRelation* open = OpenTable(t);
  if (open == nullptr) return;
  TVdbRelation& rel = *open;
  if (c == 0 || c > rel.Columns.size()) return;
  NewDat(t);
  const TColumnDefinition& cd = rel.Columns[c - 1];
  std::string text;
  // A link column shows the linked record's text: its stored value is decoded as a 32-bit id and
  // looked up in the column's link table.
  if (cd.DataType == kColLink) {
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(c, rel.RecordBuffer, temp, isNull, rel.Columns, rel.Level);
    GetLinkString(cd.LinkTable, DecodeInt32(temp), text);
  } else if (cd.DataType == kColFloat && decimals > 0 && cd.Width != 0) {
    uint8_t temp[kValueBufferSize] = {};
    // GetData may change the global undefined flags, so they are saved and restored; the value
    // counts as null only if both are set after the read.
    const bool savedUnDef = UnDef;
    const bool savedCheck = CheckUnDef;
    GetData(c, rel.RecordBuffer, rel.Columns, temp, rel.Level);
    const bool isNull = UnDef && CheckUnDef;
    UnDef = savedUnDef;
    CheckUnDef = savedCheck;
    if (isNull) {
      CopyRecToString(t, c, rel.RecordBuffer, text, rel.Columns);
    } else {
      double x;
      std::memcpy(&x, temp, sizeof x);
      // Width 1 lets the text take the length it needs; the format number is one more than the
      // digits, so decimals 3 prints 2.5 as "2.50".
      text = FixedText(x, 1, static_cast<uint16_t>(decimals - 1));
    }
  } else {
    CopyRecToString(t, c, rel.RecordBuffer, text, rel.Columns);
  }
  CopyOut(text, buf, bufLen);
}

}  // namespace

void MachTabZeile(int8_t /*fileNo*/, const std::string& spec, char* buf, uint16_t bufLen) {
  if (buf == nullptr || bufLen == 0) return;
  std::memset(buf, 0, bufLen);
  if (spec.empty() || spec.size() > kPcodeCapacity) return;
  switch (At(spec, 1)) {
    case kTokColumn: {
      if (spec.size() < 4) return;
      const FNr t = At(spec, 2);
      // The column number is a little-endian word, so bytes 0x05 and 0x01 give column 261.
      const auto c = static_cast<uint16_t>(At(spec, 3) | (At(spec, 4) << 8));
      uint16_t pos = 5;
      FormNr(pos, spec);  // the width is not used
      const uint16_t decimals = FormNr(pos, spec);
      FormatColumn(t, c, decimals, buf, bufLen);
      return;
    }
    case kTokPath: {
      if (spec.size() < 2) return;
      const size_t n = At(spec, 2);
      // Elements take three bytes each from byte 3, so n = 1 needs at least 8 bytes. Too many
      // steps for DirektChain or too short a definition leave the buffer all zeros.
      if (n + 1 > static_cast<size_t>(kChainEntries) || 2 + (n + 1) * 3 > spec.size()) return;
      for (size_t s = 0; s <= n; ++s) {
        const size_t p = 3 + s * 3;
        DirektChain[s].Table = At(spec, p);
        DirektChain[s].Column = static_cast<uint16_t>(At(spec, p + 1) | (At(spec, p + 2) << 8));
      }
      auto pos = static_cast<uint16_t>(3 + (n + 1) * 3);
      FormNr(pos, spec);
      const uint16_t decimals = FormNr(pos, spec);
      FNr table = 0;
      uint16_t column = 0;
      int16_t err = 0;
      // Table 0 means the chain could not be followed; then nothing is shown and nothing is
      // popped.
      GetChain(static_cast<uint16_t>(n), table, column, err);
      if (table == 0) return;
      ScopedExit popState([table] { PopFile(table); });  // the chain left it pushed
      FormatColumn(table, column, decimals, buf, bufLen);
      return;
    }
    case '(': {
      uint8_t value[kValueBufferSize] = {};
      uint16_t type = 0;
      uint16_t dep = 0;
      uint16_t pos = 2;
      Berechne(spec, pos, kModeFull, value, type, dep);
      if (type == kVarTypeString) S_Erg0.assign(reinterpret_cast<const char*>(value + 1), value[0]);
      else S_Erg0.assign(reinterpret_cast<const char*>(value), 8);
      ++pos;  // the byte after the expression
      const uint16_t width = FormNr(pos, spec);
      uint16_t decimals = FormNr(pos, spec);
      if (decimals > 0) --decimals;
      std::string text;
      if (type == kVarTypeString) {
        text = S_Erg0;
      } else if (type == kVarTypeReal) {
        double x;
        std::memcpy(&x, value, sizeof x);
        text = FixedText(x, width, decimals);
      } else if (type == kVarTypeInt32) {
        // An int32 prints as a number, so 42 with width 6 and format number 3 gives " 42.00";
        // other result types leave the buffer empty.
        text = FixedText(DecodeInt32(value), width, decimals);
      }
      CopyOut(text, buf, bufLen);
      return;
    }
    default:
      return;
  }
}

}  // namespace vdb
