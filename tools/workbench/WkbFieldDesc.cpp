/*
 * Converts between the workbench's one-line column descriptors and the engine's column record.
 * ParseFieldDesc reads a type letter, an optional '0' that sets kFlagByType and a modifier that
 * depends on the type, then takes what is left as the name. It records errors but keeps parsing,
 * so the last error wins. FieldSpecToDesc prints the code built by TypeCode, then the name and the
 * specification text of enumerations, links and relations.
 */
#include "tools/workbench/WkbFieldDesc.h"

#include <cstring>

#include "engine/api/VdbText.h"
#include "tools/workbench/WkbErrors.h"
#include "tools/workbench/WkbText.h"

namespace vdb::wkb {

namespace {

// CopyText writes up to this many characters plus a terminating zero, so Name needs room for 41
// bytes and Specification for 256.
constexpr size_t kMaxName = 40;
constexpr size_t kMaxSpecification = 255;

// The type code of a type letter; false for a letter that names no type.
bool TypeOfLetter(char letter, uint16_t& type) {
  switch (letter) {
    case 'C': type = kColChar; return true;
    case 'S': type = kColString; return true;
    case 'H': type = kColSmallInt; return true;
    case 'F': type = kColFloat; return true;
    case 'B': type = kColByte; return true;
    case 'J': type = kColBoolean; return true;
    case 'D': type = kColDate; return true;
    case 'M': type = kColMemo; return true;
    case 'A': type = kColEnum; return true;
    case 'N': type = kColAutoInc; return true;
    case 'L': type = kColLink; return true;
    case 'P': type = kColBlob; return true;
    case 'R': type = kColRelation; return true;
    case 'Z': type = kColTime; return true;
    case 'I': type = kColLongInt; return true;
    default: return false;
  }
}

void CopyText(const std::string& s, char* out, size_t max) {
  // Longer text is cut: a 50-character name with max 40 keeps the first 40 characters and puts the
  // zero at out[40].
  const size_t n = s.size() < max ? s.size() : max;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The type code and modifiers printed before the name.
std::string TypeCode(const TFieldSpec& spec) {
  std::string code;
  switch (spec.DataType) {
    case kColChar: code = "C"; break;
    case kColString: code = "S" + std::to_string(spec.Size); break;
    case kColSmallInt: code = "H"; break;
    case kColLongInt: code = "I"; break;
    case kColFloat: code = "F"; break;
    case kColByte: code = "B"; break;
    case kColBoolean: code = "J"; break;
    case kColDate: code = "D"; break;
    case kColEnum: code = "A"; break;
    case kColLink: code = "L"; break;
    case kColTime: code = "Z"; break;
    case kColMemo: code = "M"; break;
    case kColAutoInc: code = "N"; break;
    case kColBlob: code = "P"; break;
    case kColRelation: code = "R"; break;
    default: return "???";
  }
  switch (spec.DataType) {
    case kColSmallInt: case kColFloat: case kColByte: case kColBoolean: case kColDate:
    case kColEnum: case kColTime: case kColLongInt:
      // Only these numeric types print the '0' for kFlagByType; an autoinc column uses the same
      // flag for its u but prints just N.
      if ((spec.ColumnFlags & kFlagByType) != 0) code += "0";
      break;
    default:
      break;
  }
  // Precision comes after the 0, so a nullable float of precision 2 prints F02, which
  // ParseFieldDesc reads back as the flag and Size 2.
  if (spec.DataType == kColFloat && spec.Size > 0) code += std::to_string(spec.Size);
  return code;
}

}  // namespace

int32_t ParseFieldDesc(const std::string& text, TFieldSpec& spec) {
  std::memset(&spec, 0, sizeof spec);
  if (text.empty()) return kErrUnknownFieldType;
  int32_t result = 0;
  // An unknown letter only records -999, and later checks can replace it: an unknown letter with
  // nothing after it returns -994, because the empty name is found last.
  if (!TypeOfLetter(Caps(text[0]), spec.DataType)) result = kErrUnknownFieldType;
  std::string rest;
  // The '0' is taken for any type, string included: "S040Name" sets the flag and leaves "40Name"
  // for the length.
  if (text.size() >= 2 && text[1] == '0') {
    spec.ColumnFlags |= kFlagByType;
    rest = text.substr(2);
  } else {
    rest = text.substr(1);
  }
  rest = Trim(rest);
  // An unknown letter leaves the type at 0, which reads nothing more.
  {
    switch (spec.DataType) {
      case kColString: {
        int32_t size = 0;
        try {
          size = ReadNumber(rest);
        } catch (const ConvertError&) {
          size = 0;
        }
        // A length beyond the record's 16-bit size field is no length.
        if (size <= 0 || size > 0xFFFF) result = kErrStringNeedsLength;
        else spec.Size = static_cast<uint16_t>(size);
        break;
      }
      case kColFloat:
        // Precision is one digit: "F12X" gives Size 1 and the name "2X".
        if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
          spec.Size = static_cast<uint16_t>(rest[0] - '0');
          rest.erase(0, 1);
        }
        break;
      case kColAutoInc: {
        if (!rest.empty() && Caps(rest[0]) == 'U') {
          spec.ColumnFlags |= kFlagByType;
          rest.erase(0, 1);
        }
        spec.Size = 1;  // the record-id counter starts at 1
        spec.SizeHigh = 0;
        const std::string definition = ReadQuoted(rest);
        CopyText(definition, spec.Specification, kMaxSpecification);
        // An empty definition records -997, but the name is still read from what remains.
        if (definition.empty()) result = kErrRecordIdNeedsIndex;
        break;
      }
      case kColLink:
      case kColRelation: {
        const std::string target = ReadQuoted(rest);
        CopyText(target, spec.Specification, kMaxSpecification);
        if (target.empty()) result = kErrNoTargetTable;
        break;
      }
      case kColEnum: {
        const std::string values = ReadQuoted(rest);
        CopyText(values, spec.Specification, kMaxSpecification);
        if (values.empty()) result = kErrEnumNeedsValues;
        break;
      }
      default:
        break;
    }
  }
  CopyText(rest, spec.Name, kMaxName);
  // Because it is checked last, a missing name overrides any earlier code.
  if (rest.empty()) result = kErrNoFieldName;
  return result;
}

std::string FieldSpecToDesc(const TFieldSpec& spec) {
  std::string text = TypeCode(spec);
  // Padding lines up names in a listing: "S40" becomes "S40 " and then "S40  Name", while "S255
  // Town" needs none.
  if (text.size() < 4) text.resize(4, ' ');
  text += ' ';
  text += spec.Name;
  switch (spec.DataType) {
    case kColEnum:
      text += ", Values = ";
      text += spec.Specification;
      break;
    case kColLink:
      text += ", Table = ";
      text += spec.Specification;
      break;
    case kColRelation:
      text += ", Table ";
      text += spec.Specification;
      break;
    default:
      break;
  }
  return text;
}

}  // namespace vdb::wkb
