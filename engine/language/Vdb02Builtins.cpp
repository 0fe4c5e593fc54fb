/*
 * Implements several groups of built-in functions for the expression language: dates and times,
 * one-string, one-number, two-string and output-attribute members. Each Factor*Group handler reads
 * its arguments through OpenParam, NextParam or OptionalParam and CloseParam, and returns early
 * when an evaluation error is pending. Otherwise it hands the frame to a Do*Op routine, which
 * picks the member by F.SubCode and writes the result into F.R. Host-dependent work goes through
 * replaceable hook pointers, whose defaults are stubs. Members with side effects act only while
 * ExecuteFlag is set and otherwise yield a neutral result; InstallSimpleBuiltins registers the
 * five handlers.
 */
#include "engine/language/Vdb02Builtins.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>

#include "engine/language/Cgi.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Hooks and flags.

int16_t NoPunktBefehl(int16_t, int16_t, const std::string&, int16_t) { return 0; }
int16_t NoHostText(const std::string&) { return 0; }
std::string NoParams(int32_t) { return std::string(); }
void NoConvLine(std::string&) {}
void NoToHTML(std::string&, const std::string&) {}
int32_t NoScanRecs(int8_t, const std::string&, int8_t, int8_t, const std::string&, uint16_t,
                   int32_t, const std::string&, uint16_t, int32_t, const std::string&,
                   TNetProgress) {
  return 0;
}
int32_t NoScanRec(int8_t, const std::string&, int8_t, int8_t, const std::string&, uint16_t,
                  int32_t, const std::string&, uint16_t) {
  return 0;
}
int16_t NoMarkRecords(int8_t, int8_t, const std::string&, const std::string&,
                      const std::string&, const std::array<int8_t, 10>&, int32_t) {
  return 0;
}
void NoConvMemo(int8_t, uint16_t) {}
// Unlike the other stubs, which return 0, an empty string or nothing, this one returns 1.
uint16_t NoMemo2Html(int8_t, uint16_t, const std::string&, const std::string&, const std::string&,
                     const std::string&) {
  return 1;
}

// Every hook starts at its stub, so a call made before the host installs its own routine does
// nothing beyond the stub's result.
TPunktBefehlProc PunktBefehl = NoPunktBefehl;
THostTextProc Compile = NoHostText;
THostTextProc GetPara = NoHostText;
THostTextProc InitFont = NoHostText;
TGetParamsProc GetParams = NoParams;
TConvLineProc ConvLine = NoConvLine;
TToHTMLProc ToHTML = NoToHTML;
TScanRecsProc ScanRecs = NoScanRecs;
TScanRecProc ScanRec = NoScanRec;
TMarkRecordsProc MarkRecords = NoMarkRecords;
TConvMemoProc ConvMemo = NoConvMemo;
TMemo2HtmlProc Memo2Html = NoMemo2Html;
// Set by sub-code 23 of the number group.
bool NoDirtyCheck = false;

// ---------------------------------------------------------------------------
// Small routines.

int32_t FileSizeOf(const std::string& FileName) {
  // A system text name is answered from the RAM text size, without going to the file system.
  if (IsSysTextName(FileName)) return RamTextSize();
  // A directory opens for reading here but is no file.
  struct stat st {};
  // The zero-byte test comes before stat because c_str would end the path at that byte; a failed
  // stat or a directory gives -1.
  if (FileName.find('\0') != std::string::npos || ::stat(FileName.c_str(), &st) != 0 ||
      S_ISDIR(st.st_mode))
    return -1;
  LowFile f;
  if (!OpenExisting(f, FileName, kModeReadOnly).Ok()) return -1;
  int64_t size = 0;
  const IoStatus sized = SizeOfFile(f, size);
  (void)CloseFile(f);
  if (!sized.Ok()) return -1;
  // Sizes above the int32 range are clamped, e.g. a 3 GiB file reports 2147483647.
  return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(size);
}

uint16_t DriveOf(uint8_t) { return 0; }

void IoResultCode(TFactorFrame& F) {
  // Maps the I/O result to 0 for success, 1 for EACCES or EPERM, and 2 for any other error, e.g.
  // ENOENT gives 2.
  const int32_t r = TakeRtlIoResult();
  SetNumberResult(F, r == 0 ? 0 : (r == EACCES || r == EPERM) ? 1 : 2);
}

namespace {

// Keeps at most the first kShortStringMax characters; shorter strings pass unchanged.
std::string Cut255(const std::string& s) { return s.substr(0, kShortStringMax); }

// A path for the operating system: refused (EINVAL) when it holds a zero
// byte, which would silently shorten it.
bool UsablePath(const std::string& s) {
  if (s.find('\0') == std::string::npos) return true;
  RtlIoResult = EINVAL;
  return false;
}

// Runs a directory operation and keeps its errno as the run-time I/O result.
void DirectoryOp(uint8_t code, const std::string& path) {
  if (!UsablePath(path)) return;
  int r = 0;
  switch (code) {
    // These codes match string-group sub-codes 17, 18 and 19, and every code other than 17 or 18
    // removes a directory.
    case 17: r = ::mkdir(path.c_str(), 0777); break;
    case 18: r = ::chdir(path.c_str()); break;
    default: r = ::rmdir(path.c_str()); break;
  }
  // If errno is 0 after a failure, EIO is stored, so a failure is never read back as success.
  if (r != 0) RtlIoResult = errno != 0 ? errno : EIO;
}

void RaiseDependencyTo(uint16_t w) {
  // Only raises the word and never lowers it, so the highest dependency seen is kept.
  if (EvalState.DependencyWord < w) EvalState.DependencyWord = w;
}

std::mt19937& RandomEngine() {
  // A function-local static, seeded once from random_device on first use and shared by every later
  // call.
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

// The result of a guarded floating-point member: a value that is no finite
// number (a logarithm of 0 or of a negative number, a square root of a
// negative number, an overflow) gives 0 and, in full evaluation, error 43.
void SetGuardedResult(TFactorFrame& F, double x) {
  if (std::isfinite(x)) {
    SetNumberResult(F, x);
    return;
  }
  SetZeroResult(F);
  if (EvalState.Mode == kModeFull) SetEvalError(43);
}

// Val and ValStr: compiles the text and evaluates it in the current mode.
void EvaluateText(TFactorFrame& F, bool asString) {
  // Failure yields an empty string for the string form and zero for the number form.
  auto failed = [&F, asString] {
    if (asString) SetEmptyResult(F);
    else SetZeroResult(F);
  };
  std::string code = Cut255(F.X.Text);
  // When not executing, or when the text is empty, nothing is compiled and the neutral result is
  // returned.
  if (!ExecuteFlag || code.empty()) {
    failed();
    return;
  }
  TableSet files = 0;
  // TransForm works on the cut copy in place; a negative code fails quietly, while a positive one
  // also raises that error.
  const int16_t cerr = TransForm(code, files);
  if (cerr != 0) {
    failed();
    if (cerr > 0) SetEvalError(cerr);
    return;
  }
  TVdbVariant value;
  uint16_t pos = 1;
  uint16_t depend = 0;
  int16_t err = 0;
  {
    // Funktion is held false for the nested evaluation and restored when this scope ends, even on
    // an early exit from CalcExpression.
    ScopedValue<bool> notInFunction(Funktion, false);
    err = CalcExpression(code, pos, EvalState.Mode, value, depend);
  }
  // The dependency is raised even when the evaluation fails.
  RaiseDependencyTo(depend);
  if (err > 0) {
    failed();
    SetEvalError(err);
    return;
  }
  F.R = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Group 200: dates and times.

void DoDateOp(TFactorFrame& F) {
  switch (F.SubCode) {
    case 1:
    case 2:
    case 3: {
      // SplitDate fills the shared Tag, Monat and Jahr, and the sub-code picks which one is
      // returned: 1 day, 2 month, 3 year.
      SplitDate(TageInDatum(ArgumentTruncated(F)));
      SetNumberResult(F, F.SubCode == 1 ? Tag : F.SubCode == 2 ? Monat : Jahr);
      return;
    }
    case 4:
      SetStringResult(F, ZeitToString(static_cast<uint16_t>(ArgumentTruncated(F))));
      return;
    case 5:
      SetStringResult(F, DatumToString(TageInDatum(ArgumentTruncated(F))));
      return;
    case 6:
      SetStringResult(F, WoTag(ArgumentAsInteger(F)));
      return;
    case 7:
      SetNumberResult(F, KWoche(TageInDatum(ArgumentTruncated(F))));
      return;
    case 8:
      SetStringResult(F, VdbTimeStampToString(VdbDateTimeToVdbTimeStamp(F.X.AsDouble())));
      return;
    case 9: {
      const std::string text = Cut255(F.X.Text);
      TVdbTimeStamp ts{0, 0};
      // On a parse failure the text goes into Missed only if no error is already pending, so the
      // first failure's text is kept; then error 137 is raised with a zero result.
      if (StringToVdbTimeStamp(text, ts) != 0) {
        SetZeroResult(F);
        if (!EvalErrorPending()) Missed = text;
        SetEvalError(137);
        return;
      }
      SetNumberResult(F, VdbTimeStampToVdbDateTime(ts));
      return;
    }
    case 10:
      SetNumberResult(F, ExtractHour(F.X.AsDouble()));
      return;
    case 11:
      SetNumberResult(F, ExtractMinute(F.X.AsDouble()));
      return;
    case 12:
      SetNumberResult(F, ExtractSecond(F.X.AsDouble()));
      return;
    case 13:
      SetNumberResult(F, ExtractMSec(F.X.AsDouble()));
      return;
    case 14:
      SetNumberResult(F, VdbTimeToVdbDateTime(static_cast<int16_t>(ArgumentAsInteger(F))));
      return;
    default:
      ClearResult(F);
      return;
  }
}

void FactorDateGroup(TFactorFrame& F) {
  // Sub-code 9 alone takes a string argument; every other date member takes a real.
  if (!OpenParam(F, F.SubCode == 9 ? kVarTypeString : kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  DoDateOp(F);
}

// ---------------------------------------------------------------------------
// Group 201: one string argument.

void DoStringOp(TFactorFrame& F) {
  // arg is the argument in F.X, while the in-place members (3, 6, 26, 27, 46) change F.R.Text,
  // which FactorStringGroup filled with the argument before dispatch.
  const std::string& arg = F.X.Text;
  switch (F.SubCode) {
    case 1:
      SetStringResult(F, Soundex(arg));
      return;
    case 3:
      ToUpperL(F.R.Text);
      return;
    case 4:
      SetNumberResult(F, ExecuteFlag ? DelFile(arg) : 0);
      return;
    case 5:
      SetNumberResult(F, static_cast<double>(arg.size()));
      return;
    case 6:
      SwitchStringL(F.R.Text);
      return;
    case 9:
      // Returns the first byte as 0 to 255; an empty string gives 0.
      SetNumberResult(F, arg.empty() ? 0 : static_cast<uint8_t>(arg[0]));
      return;
    case 11: {
      if (!ExecuteFlag) {
        SetEmptyResult(F);
        return;
      }
      // The buffer has one extra byte so a terminator always fits.
      char buffer[kShortStringMax + 1] = {};
      const std::string name = Cut255(arg);
      const int16_t n = CGIGetVariable(name.c_str(), buffer, kShortStringMax);
      if (n < 1) {
        SetEmptyResult(F);
        return;
      }
      // The length is the smaller of n and kShortStringMax, and strnlen stops earlier at a zero
      // byte; e.g. n = 300 keeps at most 255 characters.
      buffer[kShortStringMax] = '\0';
      const size_t len = std::min<size_t>(static_cast<size_t>(n), kShortStringMax);
      SetStringResult(F, std::string(buffer, ::strnlen(buffer, len)));
      return;
    }
    case 15:
      SetNumberResult(F, ExecuteFlag && Existiert(arg) ? 1 : 0);
      return;
    case 17:
    case 18:
    case 19:
      if (!ExecuteFlag) {
        SetZeroResult(F);
        return;
      }
      // The directory call's outcome is returned as 0, 1 or 2 through IoResultCode.
      DirectoryOp(F.SubCode, arg);
      IoResultCode(F);
      return;
    case 21:
      // The hook's return value is ignored, and the result is always zero.
      if (ExecuteFlag) PunktBefehl(0, 0, Cut255(arg), 0);
      SetZeroResult(F);
      return;
    case 22:
      EvaluateText(F, false);
      return;
    case 23:
      EvaluateText(F, true);
      return;
    case 24:
      SetNumberResult(F, ExecuteFlag ? Compile(arg) : 0);
      return;
    case 25:
      SetNumberResult(F, ExecuteFlag ? GetPara(arg) : 0);
      return;
    case 26:
      ConvertToAnsiL(F.R.Text);
      return;
    case 27:
      ConvertToOemL(F.R.Text);
      return;
    case 30:
      // No keyboard can be asked on this platform.
      if (ExecuteFlag) SetEmptyResult(F);
      return;
    case 31: {
      std::string s = Cut255(F.R.Text);
      ConvLine(s);
      // The text is cut both before and after the hook, because ConvLine may lengthen it.
      SetStringResult(F, Cut255(s));
      return;
    }
    case 34:
      // Returns the copied argument unchanged.
      return;
    case 35:
      SetNumberResult(F, ExecuteFlag ? InitFont(arg) : 0);
      return;
    case 36: {
      std::string s = Cut255(F.R.Text);
      ToHTML(s, std::string());
      SetStringResult(F, Cut255(s));
      return;
    }
    case 37: {
      std::string s = arg;
      // Strips spaces on both sides and appends CRLF only when text remains, e.g. "  ab " gives
      // "ab\r\n" and "   " gives "".
      SkipCharL(s, ' ');
      VdbTrimRightL(s, ' ');
      if (!s.empty()) s += "\r\n";
      SetStringResult(F, s);
      return;
    }
    case 38:
      // -1 for a missing, unopenable or directory path.
      SetNumberResult(F, FileSizeOf(arg));
      return;
    case 40: {
      std::string value;
      CGIFindParameter(arg, value);
      SetStringResult(F, value);
      return;
    }
    case 41:
    case 42:
    case 44: {
      if (!ExecuteFlag) {
        SetZeroResult(F);
        return;
      }
      const std::string text = Cut255(arg);
      // 41 writes plainly, 42 with a line end and 44 through CGIOutHTM; the write's I/O result
      // becomes 0, 1 or 2.
      if (F.SubCode == 41) CGIOut(text);
      else if (F.SubCode == 42) CGIOutLn(text);
      else CGIOutHTM(text);
      IoResultCode(F);
      return;
    }
    case 46:
      ToLowerL(F.R.Text);
      return;
    default:
      SetZeroResult(F);
      return;
  }
}

void FactorStringGroup(TFactorFrame& F) {
  if (!OpenParam(F, kVarTypeString)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  // The argument is copied into the result before dispatch so the in-place cases have text to work
  // on.
  CopyArgumentString(F);
  DoStringOp(F);
}

// ---------------------------------------------------------------------------
// Group 202: one number.

void DoNumberOp(TFactorFrame& F) {
  // The real value is read once; the integer members use ArgumentAsInteger instead.
  const double x = F.X.AsDouble();
  switch (F.SubCode) {
    case 1:
      SetNumberResult(F, std::fabs(x));
      return;
    case 2:
      // The fractional part keeps the sign, e.g. -2.75 gives -0.75.
      SetNumberResult(F, x - std::trunc(x));
      return;
    case 3:
      SetNumberResult(F, std::trunc(x));
      return;
    case 4: {
      const int32_t n = ArgumentAsInteger(F);
      int32_t r = 0;
      // n ≤ 1 gives 0; otherwise the draw is uniform over 0..n-1, e.g. n = 6 yields 0 to 5. The
      // dependency is raised and the expression marked not constant afterwards.
      if (n > 1) r = std::uniform_int_distribution<int32_t>(0, n - 1)(RandomEngine());
      SetNumberResult(F, r);
      RaiseDependencyTo(1);
      MarkNotConstant();
      return;
    }
    case 5:
      SetNumberResult(F, std::sin(x));
      return;
    case 6:
      SetNumberResult(F, std::cos(x));
      return;
    case 7:
      SetGuardedResult(F, std::log(x));
      return;
    case 8:
      SetGuardedResult(F, std::exp(x));
      return;
    case 9:
      SetGuardedResult(F, std::sqrt(x));
      return;
    case 10:
      // Only the low 8 bits are kept, e.g. 300 gives character 44.
      SetCharResult(F, static_cast<uint8_t>(ArgumentAsInteger(F) & 0xFF));
      return;
    case 11:
      SetStringResult(F, ZahlString(ArgumentAsInteger(F)));
      return;
    case 15:
      if (ExecuteFlag) {
        // While executing, this resets the pending I/O result and returns 0; otherwise it returns
        // 1.
        RtlIoResult = 0;
        SetZeroResult(F);
      } else {
        SetNumberResult(F, 1);
      }
      return;
    case 17: {
      if (!ExecuteFlag) {
        SetEmptyResult(F);
        return;
      }
      // No drive letters here: every drive number gives the current
      // directory.
      char buf[4096];
      // If getcwd fails, e.g. for a path longer than the buffer, the result is empty.
      if (::getcwd(buf, sizeof buf) == nullptr) SetEmptyResult(F);
      else SetStringResult(F, buf);
      return;
    }
    case 21: {
      if (ExecuteFlag) {
        // The argument counts hundredths of a second and is widened before the multiply, so 250
        // waits 2500 ms. Non-positive values do not wait, and the wait is clamped to the int32
        // range.
        const int64_t ms = static_cast<int64_t>(ArgumentAsInteger(F)) * 10;
        if (ms > 0) Wait(static_cast<int32_t>(std::min<int64_t>(ms, 2147483647)));
      }
      SetNumberResult(F, 1);
      return;
    }
    case 22:
      // DriveOf always gives 0, so executing returns 0 and not executing returns 1.
      SetNumberResult(F, ExecuteFlag ? DriveOf(static_cast<uint8_t>(ArgumentAsInteger(F))) : 1);
      return;
    case 23:
      // An argument of 0 turns NoDirtyCheck on; any other value turns it off.
      if (ExecuteFlag) NoDirtyCheck = ArgumentAsInteger(F) == 0;
      SetNumberResult(F, 1);
      return;
    case 24:
      // Only exactly 1 enables DoMemoKill; 2 disables it like 0.
      if (ExecuteFlag) DoMemoKill = ArgumentAsInteger(F) == 1;
      SetNumberResult(F, 1);
      return;
    case 25:
      SetStringResult(F, GetParams(ArgumentAsInteger(F)));
      return;
    case 26:
      // Acts only in full mode, and F.R is left untouched.
      if (EvalState.Mode == kModeFull) DoRead = ArgumentAsInteger(F) != 0;
      return;
    case 27:
      SetNumberResult(F, std::atan(x));
      return;
    default:
      SetNumberResult(F, 1);
      return;
  }
}

void FactorNumberGroup(TFactorFrame& F) {
  if (!OpenParam(F, kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  DoNumberOp(F);
}

// ---------------------------------------------------------------------------
// Group 206: two strings.

void DoFileOp(TFactorFrame& F, const std::string& S, const std::string& T) {
  switch (F.SubCode) {
    case 1: {
      // Gives the 1-based position of S in T, or 0 when S is empty or absent, e.g. "lo" in "hello"
      // gives 4.
      const size_t p = S.empty() ? std::string::npos : T.find(S);
      SetNumberResult(F, p == std::string::npos ? 0 : static_cast<double>(p + 1));
      return;
    }
    case 2: {
      // Overlapping matches count; the count is held in 8 bits.
      uint8_t count = 0;
      if (!S.empty()) {
        // "aa" in "aaaa" counts 3; more than 255 matches wrap around in the 8-bit counter.
        for (size_t p = T.find(S); p != std::string::npos; p = T.find(S, p + 1)) ++count;
      }
      SetNumberResult(F, count);
      return;
    }
    case 5: {
      if (!ExecuteFlag) {
        SetZeroResult(F);
        return;
      }
      // A new name is never cut and an existing file is never replaced.
      SetNumberResult(F, RenameFile(S, T) == 0 ? 1 : 0);
      return;
    }
    case 6:
      SetNumberResult(F, StrComp(Cut255(S), Cut255(T)));
      return;
    case 8: {
      if (!ExecuteFlag) {
        SetEmptyResult(F);
        return;
      }
      int16_t err = 0;
      SetStringResult(F, GetFirstDirStr(S, T, err));
      // The directory string is set first, and any error is raised after it.
      if (err != 0) SetEvalError(err);
      return;
    }
    case 9: {
      std::string sum;
      StrAdd(Cut255(S), Cut255(T), sum);
      SetStringResult(F, sum);
      return;
    }
    case 10:
      // Removes prefix T from S and keeps at most kSubPathMax characters of the rest, e.g.
      // "/a/b/c" minus "/a/" gives "b/c". Without the prefix, S is returned unchanged.
      if (!T.empty() && S.compare(0, T.size(), T) == 0)
        SetStringResult(F, S.substr(T.size(), kSubPathMax));
      else
        SetStringResult(F, S);
      return;
    case 11:
      // DoCopyFile's result is narrowed to int16_t before being returned.
      SetNumberResult(F, ExecuteFlag ? static_cast<int16_t>(DoCopyFile(S, T)) : 0);
      return;
    case 14:
      SetStringResult(F, ExecuteFlag ? GetIdent(S, T) : std::string());
      return;
    case 15:
    case 16: {
      // With no second argument the character is a space; 15 applies SkipCharL and 16 applies
      // VdbTrimRightL.
      const char c = T.empty() ? ' ' : T[0];
      std::string r = S;
      if (F.SubCode == 15) SkipCharL(r, c);
      else VdbTrimRightL(r, c);
      SetStringResult(F, r);
      return;
    }
    default:
      ClearResult(F);
      return;
  }
}

void FactorFileGroup(TFactorFrame& F) {
  if (!FirstStringParam(F)) return;
  // The first string is copied out before the next parameter is read into F.X.
  const std::string s = F.FirstString;
  std::string t;
  // Only 15 and 16 take an optional second string. For the others a failed NextParam leaves t
  // empty, and any error stops at the pending-error check.
  if (F.SubCode == 15 || F.SubCode == 16) {
    if (OptionalParam(F, kVarTypeString)) t = F.X.Text;
  } else if (NextParam(F, kVarTypeString)) {
    t = F.X.Text;
  }
  CloseParam();
  if (EvalErrorPending()) return;
  DoFileOp(F, s, t);
}

// ---------------------------------------------------------------------------
// Group 209: output attributes.

void DoOutputOp(TFactorFrame& F) {
  // Any nonzero argument counts as on.
  const bool on = F.X.AsDouble() != 0;
  switch (F.SubCode) {
    case 1:
      SetCharResult(F, on ? 6 : 7);
      return;
    case 2:
      SetCharResult(F, on ? 11 : 12);
      return;
    default:
      ClearResult(F);
      return;
  }
}

void FactorOutputGroup(TFactorFrame& F) {
  if (!OpenParam(F, kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  DoOutputOp(F);
}

// Overwrites any handlers already stored for these groups and must run before these members are
// evaluated.
void InstallSimpleBuiltins() {
  FactorHandlers[kGroupDate] = FactorDateGroup;
  FactorHandlers[kGroupString] = FactorStringGroup;
  FactorHandlers[kGroupNumber] = FactorNumberGroup;
  FactorHandlers[kGroupFile] = FactorFileGroup;
  FactorHandlers[kGroupOutput] = FactorOutputGroup;
}

}  // namespace vdb
