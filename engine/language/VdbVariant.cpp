/*
 * Sets, reads and converts TVdbVariant values. The setters store VarType and fill either Text or
 * the eight-byte Value; 32-bit kinds (integers, memo and blob links, object ids) sit zero-padded
 * in the first four bytes. VdbVariantGetLongStringValue turns each readable kind into text, and
 * reals go through GeneralFloatText. VdbVariantGetOldVdbVariant and VdbVariantSetOldVdbVariant
 * move values to and from the old type-word-plus-buffer form. Both reject an unknown code with
 * EAssertionFailed before touching their output.
 */
#include "engine/language/VdbVariant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/storage/Deklarat.h"

namespace vdb {

namespace {

const char kGetOldUnknown[] = "Unknown data type in VdbVariantGetOldVdbVariant";
const char kSetOldUnknown[] = "Unknown data type in VdbVariantSetOldVdbVariant";

// The generic object code and every class code from kVarTypeFirstClass upward count as objects.
bool IsObjectType(uint16_t t) { return t == kVarTypeObject || t >= kVarTypeFirstClass; }

bool IsInt32Type(uint16_t t) {
  // These are the three kinds whose payload is a 32-bit integer in the first four bytes of Value.
  return t == kVarTypeInt32 || t == kVarTypeMemo || t == kVarTypeBlob;
}

void StoreInt32(TVdbVariant& V, int32_t n) {
  // Bytes 4..7 are cleared so that a value that held a double before does not keep its upper half
  // behind the new integer.
  std::memset(V.Value, 0, sizeof V.Value);
  std::memcpy(V.Value, &n, sizeof n);
}

// General float text: 15 significant digits, trailing zeros dropped, fixed
// notation for decimal exponents -5 .. 14, else d.dddE[-]x.
std::string GeneralFloatText(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  // Negative zero also compares equal to 0 and so gives "0" with no sign.
  if (x == 0) return "0";
  char buf[40];
  // For example, 1234.5 gives "1.23450000000000e+03" here: one digit before the point and fourteen
  // after.
  std::snprintf(buf, sizeof buf, "%.14e", x);  // [-]d.dddddddddddddde[+-]xx
  const char* p = buf;
  std::string sign;
  if (*p == '-') {
    sign = "-";
    ++p;
  }
  std::string digits;
  // Collects all fifteen digits without the point and stops at the 'e' that %e writes for every
  // finite value; p is left on the 'e'.
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  // The exponent text follows the 'e' with its sign, e.g. "+03" gives 3 and "-06" gives -6.
  const int exp = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = sign;
  // Scientific form is used outside exponents -5..14. For example, 1.5e20 gives digits "15" and
  // exponent 20, so "1.5E20"; 1e-6 gives "1E-6".
  if (exp >= 15 || exp < -5) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E";
    out += std::to_string(exp);
    return out;
  }
  if (exp < 0) {
    // Zeros are inserted after the point, e.g. 0.00125 has exponent -3 and digits "125", giving
    // "0.00125".
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    return out;
  }
  // The first exp + 1 digits form the integer part. For example, 1234.5 gives digits "12345" and
  // exponent 3, so "1234.5", while 1000 gives digits "1", padded to "1000".
  const size_t intDigits = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intDigits) {
    out += digits + std::string(intDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
  }
  return out;
}

}  // namespace

double TVdbVariant::AsDouble() const {
  double d;
  // A memcpy from the byte array avoids relying on Value being aligned for a double.
  std::memcpy(&d, Value, sizeof d);
  return d;
}

int32_t TVdbVariant::AsInt32() const {
  int32_t n;
  std::memcpy(&n, Value, sizeof n);
  return n;
}

// Init and Clear only reset the type; Text and Value keep their old contents until the next setter
// overwrites them.
void VdbVariantInit(TVdbVariant& V) { V.VarType = kVarTypeNone; }
void VdbVariantClear(TVdbVariant& V) { V.VarType = kVarTypeNone; }
void VdbVariantDone(TVdbVariant&) {}

void VdbVariantSetStringValue(TVdbVariant& V, const std::string& S) {
  V.VarType = kVarTypeString;
  V.Text = S;
}

void VdbVariantSetDefValue(TVdbVariant& V, const std::string& S) {
  V.VarType = kVarTypeDef;
  V.Text = S;
}

void VdbVariantSetDoubleValue(TVdbVariant& V, double X) {
  V.VarType = kVarTypeReal;
  // No clearing is needed because a double fills all eight bytes.
  std::memcpy(V.Value, &X, sizeof X);
}

void VdbVariantSetInt32Value(TVdbVariant& V, int32_t N) {
  V.VarType = kVarTypeInt32;
  StoreInt32(V, N);
}

void VdbVariantSetMemoValue(TVdbVariant& V, int32_t Link) {
  V.VarType = kVarTypeMemo;
  StoreInt32(V, Link);
}

void VdbVariantSetBlobValue(TVdbVariant& V, int32_t Link) {
  V.VarType = kVarTypeBlob;
  StoreInt32(V, Link);
}

void VdbVariantSetObjectValue(TVdbVariant& V, uint16_t ClassCode, int32_t Id) {
  // The class code itself becomes the type, so an object value carries its class in VarType.
  V.VarType = ClassCode;
  StoreInt32(V, Id);
}

std::string VdbVariantGetLongStringValue(const TVdbVariant& V) {
  if (V.VarType == kVarTypeReal) return GeneralFloatText(V.AsDouble());
  if (V.VarType == kVarTypeString) return V.Text;
  if (IsInt32Type(V.VarType) || IsObjectType(V.VarType)) return std::to_string(V.AsInt32());
  // Type 0 and every code not listed above end here.
  throw EAssertionFailed(kGetOldUnknown);
}

void VdbVariantGetOldVdbVariant(const TVdbVariant& V, uint16_t& ResType, void* Buf,
                                int32_t MaxLen) {
  const uint16_t t = V.VarType;
  Check(t == kVarTypeNone || t == kVarTypeString || t == kVarTypeReal || IsInt32Type(t) ||
            IsObjectType(t),
        kGetOldUnknown);
  // MaxLen is clamped to 0..kShortStringMax, so a negative MaxLen gives an empty string and a
  // one-byte zero fill.
  const int32_t cap = std::clamp<int32_t>(MaxLen, 0, kShortStringMax);
  uint8_t* out = static_cast<uint8_t*>(Buf);
  ResType = t;
  if (t == kVarTypeNone) {
    // cap + 1 bytes are filled: the length byte plus room for cap characters.
    std::memset(out, 0, static_cast<size_t>(cap) + 1);
  } else if (t == kVarTypeString) {
    const size_t n = std::min(V.Text.size(), static_cast<size_t>(cap));
    // n is at most cap, so it fits the single length byte.
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, V.Text.data(), n);
  } else if (t == kVarTypeReal) {
    std::memcpy(out, V.Value, 8);
  } else if (IsInt32Type(t)) {
    std::memcpy(out, V.Value, 4);
  } else {
    // Object ids are widened to a double in the buffer. The reading side,
    // VdbVariantSetOldVdbVariant, takes four bytes as an integer instead.
    const double id = V.AsInt32();
    std::memcpy(out, &id, sizeof id);
  }
}

void VdbVariantSetOldVdbVariant(TVdbVariant& V, uint16_t ResType, const void* Buf) {
  const uint8_t* in = static_cast<const uint8_t*>(Buf);
  int32_t n;
  double d;
  switch (ResType) {
    case kVarTypeNone:
      VdbVariantClear(V);
      return;
    case kVarTypeString:
      // The length byte gives the character count; the buffer is not scanned for a terminator.
      VdbVariantSetStringValue(V, std::string(reinterpret_cast<const char*>(in + 1), in[0]));
      return;
    case kVarTypeReal:
      std::memcpy(&d, in, sizeof d);
      VdbVariantSetDoubleValue(V, d);
      return;
    case kVarTypeInt32:
      std::memcpy(&n, in, sizeof n);
      VdbVariantSetInt32Value(V, n);
      return;
    case kVarTypeMemo:
      std::memcpy(&n, in, sizeof n);
      VdbVariantSetMemoValue(V, n);
      return;
    case kVarTypeBlob:
      std::memcpy(&n, in, sizeof n);
      VdbVariantSetBlobValue(V, n);
      return;
    default:
      break;
  }
  // Whatever is left must be an object or class code; if the Check throws, V stays unchanged.
  Check(IsObjectType(ResType), kSetOldUnknown);
  std::memcpy(&n, in, sizeof n);
  VdbVariantSetObjectValue(V, ResType, n);
}

}  // namespace vdb
