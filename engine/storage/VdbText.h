// Text line lists: the engine's form of a multi-line text in memory. Memos
// are read into them and written from them, the language's text built-ins
// load, edit and save text files through them, and imported texts pass
// through them.
//
// A list is a pointer to its first line (nullptr = the empty list); each line
// is a heap node holding at most 255 characters and the way the line ended,
// so that wrapped paragraphs can be joined again. The list owns its nodes and
// their texts; LoescheText frees them. Builders append at a remembered tail,
// so reading a text is linear in its length.
//
// File names equal to "RAMTEXT" (without case) mean the in-memory system text
// (RamFiles.h) instead of a disk file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/VdbString.h"

namespace vdb {

// How a line ends.
enum TEOLState : uint8_t {
  e_hard = 0,  // a real line end
  e_soft = 1,  // a soft break: the paragraph goes on, joined with a blank
  e_none = 2,  // no break: the next line continues this one directly (cut for
               // its length, or the unterminated last line)
};

// One line of a list. Text holds at most 255 characters and is never the nil
// string in a list built here.
struct TTextZeile {
  TDynString Text;
  TTextZeile* Next = nullptr;
  TEOLState Kind = e_hard;
};
using PTextZeile = TTextZeile*;

// Appends lines at the end of a list in constant time. Starts from the empty
// list or from an existing one (walking to its tail once).
class TTextListBuilder {
 public:
  explicit TTextListBuilder(TTextZeile*& list);
  TTextListBuilder(const TTextListBuilder&) = delete;
  TTextListBuilder& operator=(const TTextListBuilder&) = delete;

  // Appends a node with a copy of `line` (cut to 255 characters) and `kind`.
  void Append(std::string_view line, TEOLState kind);

 private:
  TTextZeile*& list_;
  TTextZeile* tail_;
};

// Frees every node and its text; list becomes nullptr.
void LoescheText(TTextZeile*& list);

// Reads a file into a new list (list := nullptr first; a list it held is not
// freed). "RAMTEXT": the result of ReadTextRam. Otherwise the file is loaded
// as a RamFile and cut into lines with ReadLineRamFile (width 2..256; lines
// hold at most width - 1 characters). Result 0, or 37 when the file cannot be
// loaded (missing, unreadable, more than 255999 bytes); the list is then
// empty. `ansi` selects no conversion.
int16_t ReadTextNew(const std::string& fileName, TTextZeile*& list, bool ansi,
                    uint16_t width);

// Reads a text file character by character into a new list (list := nullptr
// first), wrapping lines that reach `width` characters (at most 255) at their
// last blank (e_soft, the blank dropped) or, without one, cutting them
// (e_none). CR, LF and CR LF end a line (e_hard); an unterminated last line
// gets e_none. "RAMTEXT": ReadTextRam. Result 0; 1 for a file holding a zero
// byte or #26 (the list is then freed); the file layer's code when the
// file cannot be opened or read (list empty). `ansi` selects no conversion.
int16_t ReadTextLong(const std::string& fileName, TTextZeile*& list, bool ansi,
                     uint16_t width);

// A new list from a long string: a line ends at CR, LF or a CR LF pair
// (e_hard; the line end is not kept) or after 255 characters; a cut line and
// a last line without a line end get e_soft. A text that ends with a line
// end gives no empty last line; the empty text gives the empty list.
TTextZeile* CreateTextListFromAnsiString(std::string_view s);

// The lines joined: LF after an e_hard line, a blank after e_soft, nothing
// after e_none.
std::string TextListToAnsiString(const TTextZeile* list);

// Writes a list. "RAMTEXT": the system text is rewritten; each line goes in
// (trailing blanks removed from e_hard lines) followed by CR LF (e_hard), a
// blank (e_soft) or nothing, until a write fails; then CloseRamText; result
// RamTextResult. A disk file is created as a text file (or truncated); each
// line goes in unchanged and flushed, followed by LF (e_hard), a blank
// (e_soft) or nothing; writing stops at the first failure (what was written
// stays); result the errno of the failed create or write, else of the close
// (0 = success).
int16_t WriteText(const std::string& fileName, const TTextZeile* list, bool ansi);

}  // namespace vdb
