#include "engine/language/Cgi.h"

#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/VdbString.h"

namespace vdb {

TCGIGetVariable CGIGetVariable = DefaultCGIGetVariable;
TCGIRead CGIRead = DefaultCGIRead;
TCGIWrite CGIWrite = DefaultCGIWrite;

const std::string kCgiTextPattern = "TEXT*";

namespace {

// Root of the parameter tree; nullptr when empty.
CGIRec* gRoot = nullptr;

// Size of the first answer buffer for a variable, bytes (without the zero).
constexpr int32_t kFirstVariableBuffer = 255;

std::string Cut255(std::string_view s) {
  return std::string(s.substr(0, static_cast<size_t>(kShortStringMax)));
}

// Frees the tree without recursion: an unbalanced tree may be as deep as it
// has nodes.
void FreeTree(CGIRec*& root) {
  std::vector<CGIRec*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    CGIRec* node = pending.back();
    pending.pop_back();
    if (node->Left != nullptr) pending.push_back(node->Left);
    if (node->Right != nullptr) pending.push_back(node->Right);
    delete node;
  }
  root = nullptr;
}

// Inserts a parameter unless its name is in the tree already (the first
// value wins). True when it was inserted.
bool InsertParam(const std::string& name, const std::string& value) {
  CGIRec** link = &gRoot;
  while (*link != nullptr) {
    const int cmp = StrCmpIAnsi(name, (*link)->Name);
    if (cmp == 0) return false;
    link = cmp < 0 ? &(*link)->Left : &(*link)->Right;
  }
  auto* node = new CGIRec;
  node->Name = name;
  node->Value = value;
  *link = node;
  return true;
}

const CGIRec* FindParam(const std::string& name) {
  const std::string key = Cut255(name);
  const CGIRec* node = gRoot;
  while (node != nullptr) {
    const int cmp = StrCmpIAnsi(key, node->Name);
    if (cmp == 0) return node;
    node = cmp < 0 ? node->Left : node->Right;
  }
  return nullptr;
}

// The value of a request variable through the host callback. The answer
// buffer always has one byte more than the size passed, for the zero.
std::string FetchVariable(const char* name) {
  int32_t size = kFirstVariableBuffer;
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  int32_t result = CGIGetVariable(name, buffer.data(), size);
  if (result > size) {
    size = result;
    buffer.assign(static_cast<size_t>(size) + 1, '\0');
    result = CGIGetVariable(name, buffer.data(), size);
  }
  if (result <= 0) return std::string();
  if (result > size) result = size;
  buffer[static_cast<size_t>(size)] = '\0';  // a callback that filled it all
  std::string value(buffer.data(), static_cast<size_t>(result));
  const size_t zero = value.find('\0');
  if (zero != std::string::npos) value.resize(zero);
  return value;
}

// A decimal integer with optional blanks around it and an optional sign;
// false for anything else or a value outside 32 bits.
bool ParseInteger(const std::string& s, int64_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t digitsStart = i;
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    if (v > 0x80000000LL) return false;
    ++i;
  }
  if (i == digitsStart) return false;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return false;
  value = negative ? -v : v;
  return value >= INT32_MIN && value <= INT32_MAX;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // not a hex digit: counts as 0
}

// State of the urlencoded parser.
struct ParamParser {
  std::string name;
  std::string value;
  bool inValue = false;
  int pendingHex = 0;
  char hex[2] = {'0', '0'};
  bool collecting = false;

  // Ends the current parameter: into the tree, and its text saved as a RAM
  // text when it was collected as one or its value is long. A parameter
  // dropped as a later duplicate saves nothing, so the saved text always
  // belongs to the value the tree keeps.
  void Finish() {
    if (InsertParam(name, value)) {
      if (collecting) {
        SaveRamText(name);
      } else if (value.size() > kCgiLongValue) {
        RewriteRamText();
        WriteRamTextL(value);
        SaveRamText(name);
      }
    }
    name.clear();
    value.clear();
    inValue = false;
    pendingHex = 0;
    collecting = false;
    hex[0] = hex[1] = '0';
  }

  void Produce(char c) {
    if (!inValue) {
      if (name.size() < static_cast<size_t>(kShortStringMax)) name += c;
      return;
    }
    value += c;
    if (collecting) WriteRamText(std::string_view(&c, 1));
  }

  void Feed(char c) {
    switch (c) {
      case '%':
        pendingHex = 2;
        return;
      case '&':
        Finish();
        return;
      case '=':
        if (!inValue) {
          inValue = true;
          if (Match(name, kCgiTextPattern)) {
            RewriteRamText();
            collecting = true;
          }
        }
        return;
      default:
        break;
    }
    if (pendingHex > 0) {
      hex[2 - pendingHex] = c;
      if (--pendingHex == 0) Produce(static_cast<char>(HexValue(hex[0]) * 16 + HexValue(hex[1])));
      return;
    }
    Produce(c == '+' ? ' ' : c);
  }
};

void ParseParams(std::string_view params) {
  const size_t zero = params.find('\0');
  if (zero != std::string_view::npos) params = params.substr(0, zero);
  ParamParser parser;
  for (char c : params) parser.Feed(c);
  if (!parser.name.empty()) parser.Finish();
}

}  // namespace

int16_t DefaultCGIGetVariable(const char* /*name*/, char* /*buffer*/, int32_t /*size*/) {
  return 0;
}

int16_t DefaultCGIRead(char* buffer, int16_t count) {
  int16_t n = 0;
  while (n < count) {
    const int c = std::fgetc(stdin);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
  }
  return n;
}

int16_t DefaultCGIWrite(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  return 0;
}

void CgiInit() {
  CgiExit();
  try {
    int64_t length = 0;
    bool posted = ParseInteger(FetchVariable("CONTENT_LENGTH"), length) && length > 0;
    if (length > kMaxCgiPostBytes) length = kMaxCgiPostBytes;

    ParseParams(FetchVariable("QUERY_STRING"));

    if (posted) {
      std::string data(static_cast<size_t>(length), '\0');
      int32_t arrived = CGIRead(data.data(), static_cast<int16_t>(length));
      if (arrived < 0) arrived = 0;
      if (arrived > length) arrived = static_cast<int32_t>(length);
      data.resize(static_cast<size_t>(arrived));
      ParseParams(data);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the rest of the request is not parsed; what was read
    // stays in the tree.
  }
}

void CgiExit() {
  FreeTree(gRoot);
  ClearAllRamTexts();
}

void CGIFindParameter(const std::string& name, std::string& value) {
  const CGIRec* node = FindParam(name);
  value = node != nullptr ? node->Value : std::string();
  if (Match(name, kCgiTextPattern)) RestoreRamText(Cut255(name));
}

void CGIGetParamName(int32_t n, std::string& name) {
  std::vector<const CGIRec*> pending;
  if (gRoot != nullptr && n >= 0) pending.push_back(gRoot);
  int32_t index = 0;
  while (!pending.empty()) {
    const CGIRec* node = pending.back();
    pending.pop_back();
    if (index == n) {
      name = node->Name;
      return;
    }
    ++index;
    if (node->Right != nullptr) pending.push_back(node->Right);
    if (node->Left != nullptr) pending.push_back(node->Left);
  }
  name = std::string(1, '\0');
}

void CGIOut(const std::string& s) { CGIWrite(Cut255(s).c_str()); }

void CGIOutLn(const std::string& s) {
  CGIOut(s);
  CGIWrite("\r\n");
}

std::string CharToHtml(char c) {
  struct Named {
    uint8_t code;
    const char* name;
  };
  static constexpr Named kNamed[] = {
      {0x22, "quot"},   {0x26, "amp"},    {0x3C, "lt"},     {0x3E, "gt"},     {0xA2, "cslash"},
      {0xA9, "copy"},   {0xC0, "Agrave"}, {0xC1, "Aacute"}, {0xC2, "Acirc"},  {0xC4, "Auml"},
      {0xC5, "Aring"},  {0xC6, "AElig"},  {0xC8, "Egrave"}, {0xC9, "Eacute"}, {0xCA, "Ecirc"},
      {0xCC, "Igrave"}, {0xCD, "Iacute"}, {0xCE, "Icirc"},  {0xD1, "Ntilde"}, {0xD2, "Ograve"},
      {0xD3, "Oacute"}, {0xD4, "Ocirc"},  {0xD6, "Ouml"},   {0xD8, "Oslash"}, {0xD9, "Ugrave"},
      {0xDA, "Uacute"}, {0xDB, "Ucirc"},  {0xDC, "Uuml"},   {0xDF, "szlig"},  {0xE0, "agrave"},
      {0xE1, "aacute"}, {0xE2, "acirc"},  {0xE4, "auml"},   {0xE5, "aring"},  {0xE6, "aelig"},
      {0xE8, "egrave"}, {0xE9, "eacute"}, {0xEA, "ecirc"},  {0xEC, "igrave"}, {0xED, "iacute"},
      {0xEE, "icirc"},  {0xF1, "ntilde"}, {0xF2, "ograve"}, {0xF3, "oacute"}, {0xF4, "ocirc"},
      {0xF6, "ouml"},   {0xF8, "oslash"}, {0xF9, "ugrave"}, {0xFA, "uacute"}, {0xFB, "ucirc"},
      {0xFC, "uuml"},
  };
  const auto u = static_cast<uint8_t>(c);
  for (const Named& e : kNamed)
    if (e.code == u) return std::string("&") + e.name + ";";
  if (u >= 128) return "&#" + std::to_string(u) + ";";
  return std::string(1, c);
}

void CGIOutHTM(const std::string& s) {
  for (char c : Cut255(s)) CGIWrite(CharToHtml(c).c_str());
}

void StartCgi() {
  FreeTree(gRoot);
  CGIGetVariable = DefaultCGIGetVariable;
  CGIRead = DefaultCGIRead;
  CGIWrite = DefaultCGIWrite;
}

void StopCgi() { CgiExit(); }

}  // namespace vdb
