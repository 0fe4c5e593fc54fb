#include "tools/workbench/WkbFieldDesc.h"

#include <cstring>

#include "engine/storage/VdbString.h"
#include "tools/workbench/WkbErrors.h"
#include "tools/workbench/WkbText.h"

namespace vdb::wkb {

namespace {

// Column type codes of the engine API.
constexpr uint16_t kChar = 0, kString = 1, kSmallInt = 2, kFloat = 3, kByte = 4, kBoolean = 5,
                   kDate = 6, kMemo = 7, kEnum = 8, kRecordId = 9, kLink = 10, kBlob = 11,
                   kRelation = 12, kTime = 13, kLongInt = 16;

// ColumnFlags bit 3: a nullable number column, a record id with a unique
// index.
constexpr uint8_t kFlagNullOrUnique = 0x08;

constexpr size_t kMaxName = 40;
constexpr size_t kMaxSpecification = 255;

// The type code of a type letter; false for a letter that names no type.
bool TypeOfLetter(char letter, uint16_t& type) {
  switch (letter) {
    case 'C': type = kChar; return true;
    case 'S': type = kString; return true;
    case 'H': type = kSmallInt; return true;
    case 'F': type = kFloat; return true;
    case 'B': type = kByte; return true;
    case 'J': type = kBoolean; return true;
    case 'D': type = kDate; return true;
    case 'M': type = kMemo; return true;
    case 'A': type = kEnum; return true;
    case 'N': type = kRecordId; return true;
    case 'L': type = kLink; return true;
    case 'P': type = kBlob; return true;
    case 'R': type = kRelation; return true;
    case 'Z': type = kTime; return true;
    case 'I': type = kLongInt; return true;
    default: return false;
  }
}

void CopyText(const std::string& s, char* out, size_t max) {
  const size_t n = s.size() < max ? s.size() : max;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The type code and modifiers printed before the name.
std::string TypeCode(const TFieldSpec& spec) {
  std::string code;
  switch (spec.DataType) {
    case kChar: code = "C"; break;
    case kString: code = "S" + std::to_string(spec.Size); break;
    case kSmallInt: code = "H"; break;
    case kLongInt: code = "I"; break;
    case kFloat: code = "F"; break;
    case kByte: code = "B"; break;
    case kBoolean: code = "J"; break;
    case kDate: code = "D"; break;
    case kEnum: code = "A"; break;
    case kLink: code = "L"; break;
    case kTime: code = "Z"; break;
    case kMemo: code = "M"; break;
    case kRecordId: code = "N"; break;
    case kBlob: code = "P"; break;
    case kRelation: code = "R"; break;
    default: return "???";
  }
  switch (spec.DataType) {
    case kSmallInt: case kFloat: case kByte: case kBoolean: case kDate: case kEnum: case kTime:
    case kLongInt:
      if ((spec.ColumnFlags & kFlagNullOrUnique) != 0) code += "0";
      break;
    default:
      break;
  }
  if (spec.DataType == kFloat && spec.Size > 0) code += std::to_string(spec.Size);
  return code;
}

}  // namespace

int32_t ParseFieldDesc(const std::string& text, TFieldSpec& spec) {
  std::memset(&spec, 0, sizeof spec);
  if (text.empty()) return kErrUnknownFieldType;
  int32_t result = 0;
  if (!TypeOfLetter(Caps(text[0]), spec.DataType)) result = kErrUnknownFieldType;
  std::string rest;
  if (text.size() >= 2 && text[1] == '0') {
    spec.ColumnFlags |= kFlagNullOrUnique;
    rest = text.substr(2);
  } else {
    rest = text.substr(1);
  }
  rest = Trim(rest);
  // An unknown letter leaves the type at 0, which reads nothing more.
  {
    switch (spec.DataType) {
      case kString: {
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
      case kFloat:
        if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
          spec.Size = static_cast<uint16_t>(rest[0] - '0');
          rest.erase(0, 1);
        }
        break;
      case kRecordId: {
        if (!rest.empty() && Caps(rest[0]) == 'U') {
          spec.ColumnFlags |= kFlagNullOrUnique;
          rest.erase(0, 1);
        }
        spec.Size = 1;  // the record-id counter starts at 1
        spec.SizeHigh = 0;
        const std::string definition = ReadQuoted(rest);
        CopyText(definition, spec.Specification, kMaxSpecification);
        if (definition.empty()) result = kErrRecordIdNeedsIndex;
        break;
      }
      case kLink:
      case kRelation: {
        const std::string target = ReadQuoted(rest);
        CopyText(target, spec.Specification, kMaxSpecification);
        if (target.empty()) result = kErrNoTargetTable;
        break;
      }
      case kEnum: {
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
  if (rest.empty()) result = kErrNoFieldName;
  return result;
}

std::string FieldSpecToDesc(const TFieldSpec& spec) {
  std::string text = TypeCode(spec);
  if (text.size() < 4) text.resize(4, ' ');
  text += ' ';
  text += spec.Name;
  switch (spec.DataType) {
    case kEnum:
      text += ", Values = ";
      text += spec.Specification;
      break;
    case kLink:
      text += ", Table = ";
      text += spec.Specification;
      break;
    case kRelation:
      text += ", Table ";
      text += spec.Specification;
      break;
    default:
      break;
  }
  return text;
}

}  // namespace vdb::wkb
