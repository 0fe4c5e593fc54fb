// CGI requests and HTML output for procedures of the engine's language.
//
// CgiInit reads a request's parameters from the query string and from posted
// form data (application/x-www-form-urlencoded) into a name tree; procedures
// look parameters up by name and write the response through CGIWrite, with
// or without HTML escaping. Parameters whose name matches "TEXT*" and values
// longer than 255 bytes are also saved as RAM texts (RamFiles.h) under their
// names, so that a procedure can work on them as a text.
//
// The module never reads the process environment: request variables
// (REQUEST_METHOD, QUERY_STRING, CONTENT_LENGTH, ...) come only through the
// host callback CGIGetVariable, whose default answers nothing; posted data
// come through CGIRead and the response goes out through CGIWrite (defaults:
// standard input and standard output). A host replaces them by assigning the
// variables.
//
// The module owns the parameter tree (CgiInit to CgiExit). All state is
// process-global and used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

// One node of the parameter tree: a binary search tree on the names, compared
// without case in the engine's collation (StrCmpIAnsi), not balanced.
struct CGIRec {
  std::string Name;   // decoded name, at most 255 bytes
  std::string Value;  // decoded value, any length
  CGIRec* Left = nullptr;
  CGIRec* Right = nullptr;
};

// Host callbacks.
//
// CGIGetVariable: `buffer` has room for `size` bytes and a terminating zero.
// The callback copies at most `size` bytes of the variable's value into it
// and returns the value's full length (0 or less: no such variable). A result
// larger than `size` asks for a larger buffer: the engine calls again with
// that result as the size.
using TCGIGetVariable = int16_t (*)(const char* name, char* buffer, int32_t size);
// CGIRead: reads up to `count` bytes of posted data into `buffer` and returns
// how many arrived (the engine parses only those).
using TCGIRead = int16_t (*)(char* buffer, int16_t count);
// CGIWrite: writes the zero-terminated text to the response. Its result is
// not used.
using TCGIWrite = int16_t (*)(const char* text);

extern TCGIGetVariable CGIGetVariable;
extern TCGIRead CGIRead;
extern TCGIWrite CGIWrite;

// The defaults: no variable (result 0, nothing written); standard input, read
// byte by byte until count bytes or its end; standard output, flushed.
int16_t DefaultCGIGetVariable(const char* name, char* buffer, int32_t size);
int16_t DefaultCGIRead(char* buffer, int16_t count);
int16_t DefaultCGIWrite(const char* text);

// Posted data are read with one 16-bit count, so at most this many bytes.
constexpr int32_t kMaxCgiPostBytes = 32767;
// Values longer than this are also saved as RAM texts.
constexpr size_t kCgiLongValue = 255;
// Parameter names matching this pattern (without case) collect their value in
// RAMTEXT and save it under their name.
extern const std::string kCgiTextPattern;  // "TEXT*"

// Reads the request: forgets the previous one (CgiExit), parses the
// QUERY_STRING variable, then CONTENT_LENGTH bytes of posted data. A query
// parameter wins over a posted one of the same name. A CONTENT_LENGTH that is
// not a number or is negative means no posted data; one above
// kMaxCgiPostBytes is cut to it; only the bytes CGIRead delivers are parsed.
void CgiInit();
// Frees the parameter tree and every saved RAM text (ClearAllRamTexts).
void CgiExit();

// value := the value of the parameter `name` (without case; names compared
// by their first 255 bytes), or empty. A name matching "TEXT*" also restores
// its saved RAM text, so that RAMTEXT holds the parameter's text.
void CGIFindParameter(const std::string& name, std::string& value);
// The name of the n-th (0-based) parameter in the tree's pre-order (root,
// left subtree, right subtree); a string of one zero byte when there is none.
void CGIGetParamName(int32_t n, std::string& name);

// CGIWrite(s) (s cut to 255 bytes).
void CGIOut(const std::string& s);
// CGIOut(s), then CGIWrite of CR LF.
void CGIOutLn(const std::string& s);
// The HTML form of c: '&name;' for the 51 named characters, '&#code;' for the
// other characters from 128 on, c itself below 128 (the apostrophe included).
std::string CharToHtml(char c);
// CGIWrite of CharToHtml of each byte of s (cut to 255), one call per byte.
void CGIOutHTM(const std::string& s);

// Module start: empty tree, default callbacks. Module end: CgiExit.
void StartCgi();
void StopCgi();

}  // namespace vdb
