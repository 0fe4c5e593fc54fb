/*
 * Turns text files, the RAMTEXT system text and long strings into line lists, and turns lists back
 * into strings and files. ReadTextNew cuts lines with the RamFile layer, ReadTextLong scans raw
 * bytes itself, and CreateTextListFromAnsiString splits a string. Their lines go through
 * TTextListBuilder, which holds a reference to the list head and a tail pointer, so each append is
 * constant time. Each node's TEOLState tells TextListToAnsiString and WriteText what to put after
 * its text.
 */
#include "engine/storage/VdbText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/storage/LowFiles.h"
#include "engine/storage/RamFiles.h"

namespace vdb {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEofChar = '\x1A';
// ReadTextLong reads its file in chunks of this many bytes.
constexpr int64_t kTextReadChunk = 32767;
// Engine message "File not found or access denied".
constexpr int16_t kFileNotFound = 37;

// A failed call that left errno at 0 still gives a nonzero result (EIO). Callers clear errno
// before each call so that an old value is not reported.
int16_t ErrnoResult() { return static_cast<int16_t>(errno != 0 ? errno : EIO); }

}  // namespace

// ---------------------------------------------------------------------------
// Building and freeing lists.

TTextListBuilder::TTextListBuilder(TTextZeile*& list) : list_(list), tail_(list) {
  while (tail_ != nullptr && tail_->Next != nullptr) tail_ = tail_->Next;
}

// The text is cut to 255 bytes before it is copied. With a null tail the list was empty, so the
// node becomes the head through the list_ reference.
void TTextListBuilder::Append(std::string_view line, TEOLState kind) {
  auto* node = new TTextZeile;
  MakeDynString(line.substr(0, std::min<size_t>(line.size(), kShortStringMax)), node->Text);
  node->Kind = kind;
  if (tail_ == nullptr) {
    list_ = node;
  } else {
    tail_->Next = node;
  }
  tail_ = node;
}

void LoescheText(TTextZeile*& list) {
  while (list != nullptr) {
    // Next is saved before the node is deleted; the loop leaves list as nullptr.
    TTextZeile* next = list->Next;
    ForgetDynString(list->Text);
    delete list;
    list = next;
  }
}

// ---------------------------------------------------------------------------
// Readers.

int16_t ReadTextNew(const std::string& fileName, TTextZeile*& list, bool ansi,
                    uint16_t width) {
  if (IsSysTextName(fileName)) {
    return static_cast<int16_t>(ReadTextRam(list, ansi, width));
  }
  list = nullptr;
  RamFile f;
  ResetRamFile(f, fileName);
  // A mode of 0 also counts as a failed load, so the caller gets 37 and an empty list.
  if (RamFileResult != 0 || f.Mode == 0) return kFileNotFound;
  TTextListBuilder builder(list);
  std::string line;
  while (!EORamFile(f)) {
    TEOLState kind = ReadLineRamFile(f, line, width);
    builder.Append(line, kind);
  }
  CloseRamFile(f);
  return 0;
}

int16_t ReadTextLong(const std::string& fileName, TTextZeile*& list, bool ansi,
                     uint16_t width) {
  if (IsSysTextName(fileName)) {
    return static_cast<int16_t>(ReadTextRam(list, ansi, width));
  }
  list = nullptr;
  // A line is a short string: it is wrapped before it could pass 255.
  const size_t wrapAt = std::min<size_t>(width, kShortStringMax);

  LowFile file;
  if (const IoStatus opened = OpenExisting(file, fileName, kModeReadOnly); !opened.Ok())
    return opened.Code();
  int64_t size = 0;
  if (const IoStatus sized = SizeOfFile(file, size); !sized.Ok()) {
    (void)CloseFile(file);
    return sized.Code();
  }

  TTextListBuilder builder(list);
  std::vector<char> chunk(static_cast<size_t>(kTextReadChunk));
  std::string line;
  size_t lastBlank = 0;  // 1-based position of the last blank in line; 0 none
  bool skipLF = false;   // the LF of a CR LF pair is dropped

  for (int64_t pos = 0; pos < size; pos += kTextReadChunk) {
    // A chunk is at most 32767 bytes, so len fits 16 bits. A 70000-byte file is read as 32767,
    // 32767 and 4466 bytes.
    auto len = static_cast<uint16_t>(std::min(kTextReadChunk, size - pos));
    if (const IoStatus read = ReadAt(file, pos, len, chunk.data(), 0); !read.Ok()) {
      LoescheText(list);
      (void)CloseFile(file);
      return read.Code();
    }
    for (uint16_t i = 0; i < len; ++i) {
      char c = chunk[i];
      // One zero or #26 byte anywhere aborts the whole read and frees the lines built so far.
      if (c == '\0' || c == kEofChar) {
        LoescheText(list);
        (void)CloseFile(file);
        return 1;
      }
      if (c == kLF) {
        // An LF right after a CR is dropped, so CR LF gives one e_hard line. A second LF gives an
        // empty line.
        if (skipLF) {
          skipLF = false;
        } else {
          builder.Append(line, e_hard);
          line.clear();
          lastBlank = 0;
        }
      } else if (c == kCR) {
        builder.Append(line, e_hard);
        line.clear();
        lastBlank = 0;
        skipLF = true;
      } else {
        skipLF = false;
        line.push_back(c);
        // Example with wrapAt 10: the line "abc defghi" has its last blank at position 4. "abc"
        // goes out as e_soft and "defghi" stays as the start of the next line.
        if (line.size() >= wrapAt) {
          if (lastBlank > 0) {
            builder.Append(std::string_view(line).substr(0, lastBlank - 1), e_soft);
            line.erase(0, lastBlank);
          } else {
            builder.Append(line, e_none);
            line.clear();
          }
          lastBlank = 0;
        }
        if (c == ' ') lastBlank = line.size();
      }
    }
  }
  // An unterminated last line gets e_none. A text ending with a line end adds nothing here.
  if (!line.empty()) builder.Append(line, e_none);
  (void)CloseFile(file);
  return 0;
}

TTextZeile* CreateTextListFromAnsiString(std::string_view s) {
  TTextZeile* list = nullptr;
  TTextListBuilder builder(list);
  size_t start = 0;
  while (start < s.size()) {
    size_t end = start;
    while (end < s.size() && s[end] != kCR && s[end] != kLF &&
           end - start < static_cast<size_t>(kShortStringMax)) {
      ++end;
    }
    std::string_view line = s.substr(start, end - start);
    if (end < s.size() && (s[end] == kCR || s[end] == kLF)) {
      builder.Append(line, e_hard);
      // CR LF, a lone CR or a lone LF is one line end.
      if (s[end] == kCR && end + 1 < s.size() && s[end + 1] == kLF) {
        end += 2;
      } else {
        end += 1;
      }
    } else {
      builder.Append(line, e_soft);
    }
    start = end;
  }
  return list;
}

std::string TextListToAnsiString(const TTextZeile* list) {
  std::string out;
  for (const TTextZeile* n = list; n != nullptr; n = n->Next) {
    // A nil Text adds nothing, but its line end is still written.
    if (n->Text) out += *n->Text;
    if (n->Kind == e_hard) {
      out.push_back(kLF);
    } else if (n->Kind == e_soft) {
      out.push_back(' ');
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Writer.

int16_t WriteText(const std::string& fileName, const TTextZeile* list, bool /*ansi*/) {
  if (IsSysTextName(fileName)) {
    RewriteRamText();
    for (const TTextZeile* n = list; n != nullptr && RamTextResult == 0; n = n->Next) {
      std::string line = n->Text.value_or(std::string());
      // Only a hard line end drops trailing blanks. Soft and unbroken lines are continued by the
      // next line, so their blanks still count.
      if (n->Kind == e_hard) VdbTrimRightL(line, ' ');
      WriteRamText(line);
      if (n->Kind == e_hard) {
        WriteLnRamText("");
      } else if (n->Kind == e_soft) {
        WriteRamText(" ");
      }
    }
    CloseRamText();
    return RamTextResult;
  }

  TextFileVar t;
  TextAssign(t, fileName);  // an unbound name makes the open below fail
  errno = 0;
  // Binary mode writes each LF as a single byte.
  t.Handle = t.Name.empty() ? nullptr : std::fopen(t.Name.c_str(), "wb");
  if (t.Handle == nullptr) return t.Name.empty() ? static_cast<int16_t>(ENOENT) : ErrnoResult();

  int16_t result = 0;
  for (const TTextZeile* n = list; n != nullptr && result == 0; n = n->Next) {
    errno = 0;
    if (n->Text && !n->Text->empty()) {
      std::fwrite(n->Text->data(), 1, n->Text->size(), t.Handle);
    }
    if (n->Kind == e_hard) {
      std::fputc(kLF, t.Handle);
    } else if (n->Kind == e_soft) {
      std::fputc(' ', t.Handle);
    }
    // Flushing after every line makes a failure show at that line and stop the loop; the lines
    // already written stay in the file.
    if (std::fflush(t.Handle) != 0 || std::ferror(t.Handle)) result = ErrnoResult();
  }
  errno = 0;
  int closed = std::fclose(t.Handle);
  t.Handle = nullptr;
  // A close error is reported only when no write has failed before it.
  if (result == 0 && closed != 0) result = ErrnoResult();
  return result;
}

}  // namespace vdb
