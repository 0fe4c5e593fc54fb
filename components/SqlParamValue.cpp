/*
 * Chooses the text form and type code from the variant type of the parameter's value, not from its
 * declared data type.
 */
#include "components/SqlParamValue.h"

#include <cmath>

#include "components/Exceptions.h"
#include "components/Params.h"
#include "components/TableMessages.h"
#include "components/TextConversions.h"

namespace vdb {

SqlParamValue ToSqlParamValue(const Param& param) {
  const Variant& value = param.Value();
  const FormatSettings& fs = DefaultFormatSettings();
  switch (value.Type()) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
      return {param.AsString(), 1004};
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
      return {FloatToFixed(value.AsFloat(), 15), 3};
    // The whole day count decides the case. 0.5 has whole part 0 and becomes the time "12:00".
    // 45000.0 has no fraction and becomes a date. 45000.25 produces both date and time. A value of
    // exactly 0.0 takes the first branch and becomes "00:00".
    case VarType::Date: {
      const TDateTime dt = value.AsDateTime();
      double whole = 0;
      const double fraction = std::modf(dt, &whole);
      if (whole == 0) return {FormatDateTime("hh:nn", dt, fs), 13};
      if (fraction == 0.0) return {FormatDateTime("dd.mm.yyyy", dt, fs), 6};
      return {FormatDateTime("d.m.yyyy_hh:nn:ss.zzz", dt, fs), 17};
    }
    case VarType::Boolean:
      return {value.AsBoolean() ? "true" : "false", 5};
    case VarType::String:
      return {value.AsString(), 1};
    default:
      throw DatabaseError(msg::SUnknownParamType);
  }
}

}  // namespace vdb
