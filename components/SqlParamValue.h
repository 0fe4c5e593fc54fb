// SqlParamValue: a statement parameter's value as the engine's statement
// API takes it: a text and the engine's value type code.
//
//   integers (small, 32-bit, short, byte)  the value's text        1004
//   single, double, currency               fixed, 15 decimals, '.'   3
//   date-time on day 0 (a time alone)      "hh:nn"                  13
//   date-time at midnight (a date alone)   "dd.mm.yyyy"              6
//   other date-times                       "d.m.yyyy_hh:nn:ss.zzz"  17
//   Boolean                                "true" / "false"          5
//   text                                   the text                  1
//
// Any other value (unassigned, Null, other integer widths, arrays) raises
// DatabaseError "Unknown SQL parameter type.".
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

class Param;

struct SqlParamValue {
  std::string text;
  int16_t type = 0;
};

SqlParamValue ToSqlParamValue(const Param& param);

}  // namespace vdb
