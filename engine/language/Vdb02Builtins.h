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

#include <cstdint>
#include <string>

#include "engine/language/Vdb02.h"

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

// Length to which SubPath cuts its result, and Rename its new name.
constexpr size_t kSubPathMax = 127;
constexpr size_t kRenameNameMax = 64;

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
