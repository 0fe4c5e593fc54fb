// Built-in functions of the language module with simple argument lists:
// dates and times (group 200), one string argument with the system and CGI
// functions (group 201), one number (group 202), two strings for strings,
// paths and files (group 206) and output attributes (group 209); the host
// hooks these built-ins call and the module flags they set.
//
// Factor dispatches a group byte through FactorHandlers (Vdb02.h) with the
// code byte already read; the Factor...Group handlers here read the
// arguments, then run the member through the group's Do... routine, which
// takes the arguments already evaluated and leaves its value in F.R and any
// error in the evaluation state. Members with side effects (files,
// directories, output, host hooks, module flags) act only while ExecuteFlag
// is set and otherwise yield the neutral value of their row.
//
// The engine never reads the process environment: GetEnv asks the CGI
// module's host callback (Cgi.h). All state is process-global and used from
// one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/language/Vdb02.h"
#include "engine/storage/NetWare.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Hooks that nothing in the engine fills; a host program may. Each holds a
// default from the start that does nothing and answers 0 or the empty
// string.

// Dot command of the host: (0, 0, text, 0); built-in SetPara.
using TPunktBefehlProc = int16_t (*)(int16_t A, int16_t B, const std::string& Text, int16_t C);
// Host compilation, parameter query and font set-up; built-ins Compile,
// GetPara and InitFont. The 16-bit result becomes the built-in's value.
using THostTextProc = int16_t (*)(const std::string& Text);
// The host program's parameter of that index; built-in ParamStr.
using TGetParamsProc = std::string (*)(int32_t Index);
extern TPunktBefehlProc PunktBefehl;
extern THostTextProc Compile;
extern THostTextProc GetPara;
extern THostTextProc InitFont;
extern TGetParamsProc GetParams;
int16_t NoPunktBefehl(int16_t A, int16_t B, const std::string& Text, int16_t C);
int16_t NoHostText(const std::string& Text);
std::string NoParams(int32_t Index);

// Filled by the full-text module: HTML text to plain text in place (S is a
// short string), and every character of S not in Keep to its HTML form.
// Defaults leave S as it is.
using TConvLineProc = void (*)(std::string& S);
using TToHTMLProc = void (*)(std::string& S, const std::string& Keep);
extern TConvLineProc ConvLine;
extern TToHTMLProc ToHTML;
void NoConvLine(std::string& S);
void NoToHTML(std::string& S, const std::string& Keep);

// Also filled by the full-text module: the index build over all records of
// a table and for its current record, the marking of the records that match
// a keyword condition, and the HTML conversion of a memo column in place.
// Arguments as the full-text module declares them (VdbFullText.h). The
// defaults do nothing: the builds answer 0, the marking answers 0 and leaves
// the marks as they are.
using TScanRecsProc = int32_t (*)(int8_t Source, const std::string& Columns, int8_t RelTable,
                                  int8_t Keywords, const std::string& ExtraChars,
                                  uint16_t FlagsColumn, int32_t Limit,
                                  const std::string& ExcludeFile, uint16_t Options,
                                  int32_t MemoryLimit, const std::string& StopColumns,
                                  TNetProgress Progress);
using TScanRecProc = int32_t (*)(int8_t Source, const std::string& Columns, int8_t RelTable,
                                 int8_t Keywords, const std::string& ExtraChars,
                                 uint16_t FlagsColumn, int32_t Limit,
                                 const std::string& ExcludeFile, uint16_t Options);
using TMarkRecordsProc = int16_t (*)(int8_t Source, int8_t Keywords, const std::string& Condition,
                                     const std::string& ExtraChars, const std::string& Operators,
                                     const std::array<int8_t, 10>& RelTables, int32_t Mask);
using TConvMemoProc = void (*)(int8_t FileNo, uint16_t ColNo);
extern TScanRecsProc ScanRecs;
extern TScanRecProc ScanRec;
extern TMarkRecordsProc MarkRecords;
extern TConvMemoProc ConvMemo;
int32_t NoScanRecs(int8_t Source, const std::string& Columns, int8_t RelTable, int8_t Keywords,
                   const std::string& ExtraChars, uint16_t FlagsColumn, int32_t Limit,
                   const std::string& ExcludeFile, uint16_t Options, int32_t MemoryLimit,
                   const std::string& StopColumns, TNetProgress Progress);
int32_t NoScanRec(int8_t Source, const std::string& Columns, int8_t RelTable, int8_t Keywords,
                  const std::string& ExtraChars, uint16_t FlagsColumn, int32_t Limit,
                  const std::string& ExcludeFile, uint16_t Options);
int16_t NoMarkRecords(int8_t Source, int8_t Keywords, const std::string& Condition,
                      const std::string& ExtraChars, const std::string& Operators,
                      const std::array<int8_t, 10>& RelTables, int32_t Mask);
void NoConvMemo(int8_t FileNo, uint16_t ColNo);

// Filled by the HTML module: writes a memo column of the table's current
// record as an HTML file (file name, base address, image address,
// background address: the built-in Memo2Html's 1st, 2nd, 4th and 5th texts;
// its 3rd is not used); 0 written, 1 the file could not be made. Default: 1.
using TMemo2HtmlProc = uint16_t (*)(int8_t FileNo, uint16_t ColNo, const std::string& FileName,
                                    const std::string& BaseAddress,
                                    const std::string& ImageAddress,
                                    const std::string& BackgroundAddress);
extern TMemo2HtmlProc Memo2Html;
uint16_t NoMemo2Html(int8_t FileNo, uint16_t ColNo, const std::string& FileName,
                     const std::string& BaseAddress, const std::string& ImageAddress,
                     const std::string& BackgroundAddress);

// While set, change notices of tables are suppressed (built-in DirtyChk).
extern bool NoDirtyCheck;

// ---------------------------------------------------------------------------
// Small routines of the built-ins.

// Size in bytes of the file (the RAM system text for "RAMTEXT"); -1 when it
// cannot be opened.
int32_t FileSizeOf(const std::string& FileName);
// Drive of a drive number: always 0 (no drive letters here).
uint16_t DriveOf(uint8_t Drive);
// R := 0 when the run-time I/O result (RtlIoResult, VdbUtils.h) is 0, 1 for
// access denied, 2 otherwise; the result is cleared.
void IoResultCode(TFactorFrame& F);

// Length to which SubPath cuts its result.
constexpr size_t kSubPathMax = 127;

// ---------------------------------------------------------------------------
// Members by group. F.SubCode holds the code byte.

// Group 200: F.X holds the argument (a string for code 9, else a number).
void DoDateOp(TFactorFrame& F);
// Group 201: F.R holds a copy of the string argument, F.X the argument.
void DoStringOp(TFactorFrame& F);
// Group 202: F.X holds the number.
void DoNumberOp(TFactorFrame& F);
// Group 206: the two strings. For LTrim (15) and RTrim (16) T is the
// optional character string (empty: a blank).
void DoFileOp(TFactorFrame& F, const std::string& S, const std::string& T);
// Group 209: F.X holds the number.
void DoOutputOp(TFactorFrame& F);

// Factor handlers of the five groups: read '(' the arguments ')' and run
// the member. Installed in FactorHandlers by the interpreter's table set-up.
void FactorDateGroup(TFactorFrame& F);
void FactorStringGroup(TFactorFrame& F);
void FactorNumberGroup(TFactorFrame& F);
void FactorFileGroup(TFactorFrame& F);
void FactorOutputGroup(TFactorFrame& F);
// Puts the five handlers into FactorHandlers.
void InstallSimpleBuiltins();

}  // namespace vdb
