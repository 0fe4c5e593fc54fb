#include "engine/query/HtmlText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/language/Cgi.h"
#include "engine/query/VdbFullText.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"
#include "engine/storage/VdbText.h"

namespace vdb::fts {

namespace {

constexpr size_t kShortMax = 255;

std::string Cut(std::string s, size_t n = kShortMax) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The open table fileNo when it has a record buffer; nullptr otherwise.
TVdbRelation* OpenWithRecord(int8_t fileNo) {
  TVdbRelation* rel = OpenTable(fileNo);
  return rel != nullptr && rel->RecordBuffer != nullptr ? rel : nullptr;
}

// A memo line list that frees itself.
struct LineList {
  PTextZeile head = nullptr;
  LineList() = default;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;
  ~LineList() { LoescheText(head); }
};

// Replaces the value stretch of an attribute inside tag. `from` is where
// the stretch starts; with toEquals the stretch first runs over anything
// up to and including the next "=". Then blanks, an opening double quote
// and the value up to the next double quote (included), blank or ">" (not
// included) belong to it.
void ReplaceValue(std::string& tag, size_t from, bool toEquals, const std::string& with) {
  size_t p = from;
  if (toEquals) {
    size_t eq = tag.find('=', p);
    p = eq == std::string::npos ? tag.size() : eq + 1;
  }
  while (p < tag.size() && tag[p] == ' ') ++p;
  if (p < tag.size() && tag[p] == '"') ++p;
  while (p < tag.size() && tag[p] != '"' && tag[p] != ' ' && tag[p] != '>') ++p;
  if (p < tag.size() && tag[p] == '"') ++p;
  tag = Cut(tag.substr(0, from) + with + tag.substr(p));
}

std::string Upper(const std::string& s) {
  std::string u = s;
  ToUpperL(u);
  return u;
}

// The BODY and IMG rewrites of one tag (without its "<" and ">").
void RewriteTag(std::string& tag, const std::string& image, const std::string& background) {
  std::string up = Upper(tag);
  if (up.starts_with("BODY")) {
    size_t text = up.find("TEXT=");
    if (text != std::string::npos && up.find("BGCOLOR=\"#000000\"") == std::string::npos) {
      ReplaceValue(tag, text + 5, false, "\"#000000\"");
      up = Upper(tag);
    }
    size_t bg = up.find("BACKGROUND");
    if (bg != std::string::npos) ReplaceValue(tag, bg + 10, true, "=\"" + background + "\"");
  } else if (up.starts_with("IMG")) {
    size_t src = up.find("SRC");
    if (src != std::string::npos) ReplaceValue(tag, src + 3, true, "=\"" + image + "\"");
  }
}

// The memo as the character stream Memo2Html reads: each line, then CR LF
// after a hard line end, a blank after a soft break, nothing after a
// continuation; one blank after the last line.
std::string MemoStream(const TTextZeile* list) {
  std::string s;
  for (const TTextZeile* z = list; z != nullptr; z = z->Next) {
    if (z->Text) s += *z->Text;
    if (z->Kind == e_hard) s += "\r\n";
    else if (z->Kind == e_soft) s += ' ';
  }
  s += ' ';
  return s;
}

}  // namespace

void ConvLine(std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    if (c == '<') {
      size_t close = text.find('>', i + 1);
      i = close == std::string::npos ? n : close + 1;
    } else if (c == '&' && i + 1 < n && text[i + 1] != ' ') {
      size_t semi = text.find(';', i + 1);
      size_t end = semi == std::string::npos ? n : semi;
      std::string_view name(text.data() + i + 1, end - i - 1);
      char d = DecodeHtmlEntity(name.substr(0, kShortMax));
      if (d == '?') {
        out += '&';
        out += name;
        out += ';';
      } else {
        out += d;
      }
      i = semi == std::string::npos ? n : semi + 1;
    } else {
      out += c;
      ++i;
    }
  }
  text.swap(out);
}

void ConvMemo(int8_t fileNo, uint16_t colNo) {
  TVdbRelation* open = OpenWithRecord(fileNo);
  if (open == nullptr) return;
  TVdbRelation& rel = *open;
  if (colNo < 1 || colNo > rel.Columns.size()) return;
  int32_t link = GetMemoLink(fileNo, colNo, rel.RecordBuffer);
  if (link == 0) return;
  LineList lines;
  Memo2TL(fileNo, link, lines.head, false);
  bool changed = false;
  for (TTextZeile* z = lines.head; z != nullptr; z = z->Next) {
    std::string line = z->Text.value_or(std::string());
    std::string converted = line;
    ConvLine(converted);
    if (converted != line) {
      MakeDynString(Cut(converted), z->Text);
      changed = true;
    }
  }
  if (!changed) return;
  if (TL2MemoNew(fileNo, colNo, link, lines.head) == 0) SchreibDat(fileNo, rel.CurrentRecord);
}

void ToHTML(std::string& text, const std::string& keep) {
  const std::string_view k = std::string_view(keep).substr(0, kShortMax);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (k.find(c) != std::string_view::npos) out += c;
    else out += CharToHtml(c);
  }
  text.swap(out);
}

std::string HtmlBase(const std::string& address) {
  size_t p = std::string::npos;
  size_t from = 0;
  for (int k = 0; k < 3; ++k) {
    p = address.find('/', from);
    if (p == std::string::npos) return address + "/";
    from = p + 1;
  }
  return address.substr(0, p + 1);
}

uint16_t Memo2Html(int8_t fileNo, uint16_t colNo, const std::string& fileName,
                   const std::string& baseAddress, const std::string& imageAddress,
                   const std::string& backgroundAddress) {
  int32_t link = 0;
  const TVdbRelation* rel = OpenWithRecord(fileNo);
  if (rel != nullptr && colNo >= 1 && colNo <= rel->Columns.size())
    link = GetMemoLink(fileNo, colNo, rel->RecordBuffer);
  std::string out;
  if (link != 0) {
    out = "<BASE HREF=\"" + HtmlBase(baseAddress) + "\">";
    LineList lines;
    Memo2TL(fileNo, link, lines.head, false);
    const std::string s = MemoStream(lines.head);
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] != '<') {
        out += s[i++];
        continue;
      }
      ++i;
      while (i < s.size() && s[i] == ' ') ++i;
      std::string tag;
      if (i < s.size()) {
        size_t close = s.find('>', i + 1);
        size_t end = close == std::string::npos ? s.size() : close;
        tag = Cut(s.substr(i, end - i));
        i = close == std::string::npos ? s.size() : close + 1;
      }
      RewriteTag(tag, imageAddress, backgroundAddress);
      if (!tag.empty()) out += "<" + tag + ">";
    }
  }
  LowFile f;
  if (!CreateTruncated(f, fileName, kModeReadWrite, kTableFileRights).Ok()) return 1;
  IoStatus written;
  for (size_t pos = 0; pos < out.size() && written.Ok(); pos += 32768) {
    const auto len = static_cast<uint16_t>(std::min<size_t>(32768, out.size() - pos));
    written = WriteAt(f, static_cast<int64_t>(pos), len, out.data() + pos, 0);
  }
  const IoStatus closed = CloseFile(f);
  // A file that could not be written whole is reported, not passed off as
  // written.
  return written.Ok() && closed.Ok() ? 0 : 1;
}

}  // namespace vdb::fts
