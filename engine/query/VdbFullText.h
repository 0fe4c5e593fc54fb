// The full-text index of a table: building it and the pieces that its
// search and the HTML conversion share.
//
// A full-text index of a (source) table is two further tables: a keyword
// table, one record per distinct word (column 1 the word; column 2 its
// record count when the table has more than two columns and column 2 is a
// small integer; a record-id column holding the keyword id), and the
// relation table of an n:m relation column of the source table that links
// to the keyword table, one entry (source record id, keyword id) per pair of
// source record and word. Relation index 2 (keyword id, source record
// number, flags) is what the search reads (FullTextSearch.h).
//
// Words: runs of word characters (the letters of Windows-1252 and the extra
// word characters a build names; digits only as extra characters), compared
// without regard to case; a keyword keeps the form in which it was met
// first. In HTML mode text between "<" and ">" is skipped and character
// entities are decoded.
//
// ScanRecs builds the whole index; ScanRec adds the words of the current
// record. Each build keeps its working state (keyword tree, occurrences,
// exclusion list) in locals from its start to its end; one build runs at a
// time per table set, under write locks on the keyword and relation tables
// and a read lock on the source. StartVdbFullText installs the build, the
// search and the HTML conversions in the language's procedure variables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"

namespace vdb::fts {

// Options of a build (a 16-bit word).
constexpr uint16_t kOptExisting = 1;     // start from the keywords in the table
constexpr uint16_t kOptNoNewWords = 2;   // words not yet keywords are ignored
constexpr uint16_t kOptIndexOnly = 4;    // entries in relation index 2 only
constexpr uint16_t kOptHtml = 8;         // skip tags, decode entities
constexpr uint16_t kOptRewriteOnly = 16;  // rewrite the keyword table only

// Longest word kept, and the memory counted per occurrence.
constexpr size_t kMaxWordLength = 255;
constexpr int32_t kOccurrenceBytes = 16;
constexpr int32_t kDefaultMemoryLimit = 1000000;
// Most bytes of relation index keys a build holds in memory; beyond them it
// writes its keys as sorted runs to a temporary file in the private
// directory (beside the relation table without one) and merges the runs
// into the indexes at its end.
constexpr size_t kHeldKeyBytes = size_t{64} << 20;
// Exclusion lists hold at most this many words.
constexpr int kMaxExcludedWords = 1001;

// The character given for an entity name (the text between "&" and ";"):
// "#" and a decimal number gives that number modulo 256; the Latin-1 letter
// entities (uml, ring, slash, tilde, lig, acute, grave, circ) and copy,
// amp, quot, lt, gt, reg, trade and nbsp give their characters; a name of a
// known form with an unlisted letter gives that letter; anything else "?".
char DecodeHtmlEntity(std::string_view name);

// The word characters of a build or search: the letters of Windows-1252 and
// the extra characters given (the first 255).
class TWordChars {
 public:
  explicit TWordChars(std::string_view extra);
  bool operator()(char c) const { return is_[static_cast<uint8_t>(c)]; }

 private:
  std::array<bool, 256> is_{};
};

// The word scanner: a state machine over the characters of the texts of a
// build, whose state survives from one text to the next. Finished words go
// to the sink given to Scan; a word longer than kMaxWordLength keeps its
// first characters.
class TWordScanner {
 public:
  TWordScanner(const TWordChars& chars, bool html) : chars_(chars), html_(html) {}

  // Between words, with an empty current word.
  void Reset() {
    state_ = kBetween;
    word_.clear();
  }
  // Empties the current word (state unchanged).
  void ClearWord() { word_.clear(); }

  // Scans text. With endOfText a word in progress is finished at its end and
  // the state becomes between words, unless a tag is still open.
  template <class Sink>
  void Scan(std::string_view text, bool endOfText, Sink&& sink) {
    for (char c : text) {
      switch (state_) {
        case kBetween:
          if (html_ && c == '<') {
            state_ = kInTag;
          } else if (chars_(c)) {
            word_.assign(1, c);
            state_ = kInWord;
          } else if (html_ && c == '&') {
            entity_.clear();
            state_ = kInEntity;
          }
          break;
        case kInWord:
          if (chars_(c)) {
            if (word_.size() < kMaxWordLength) word_ += c;
          } else if (html_ && c == '&') {
            entity_.clear();
            state_ = kInEntity;
          } else {
            Finish(sink);
            state_ = html_ && c == '<' ? kInTag : kBetween;
          }
          break;
        case kInTag:
          if (c == '>') state_ = kBetween;
          break;
        case kInEntity:
          if (chars_(c)) {
            if (entity_.size() < kMaxWordLength) entity_ += c;
          } else if (c == ';') {
            char d = DecodeHtmlEntity(entity_);
            if (chars_(d)) {
              if (word_.size() < kMaxWordLength) word_ += d;
              state_ = kInWord;
            } else {
              Finish(sink);
              state_ = kBetween;
            }
          }
          break;
      }
    }
    if (endOfText) {
      Finish(sink);
      if (state_ != kInTag) state_ = kBetween;
    }
  }

 private:
  enum State : uint8_t { kBetween, kInWord, kInTag, kInEntity };

  template <class Sink>
  void Finish(Sink& sink) {
    if (!word_.empty()) sink(std::string_view(word_));
    word_.clear();
  }

  const TWordChars& chars_;
  bool html_;
  State state_ = kBetween;
  std::string word_;
  std::string entity_;
};

// True when index 1 of the keyword table consists of the word column over
// its full stored length followed by the record-id column, so that
// keywords can be read from its keys alone.
bool KeywordIndexLayout(FNr keywords);

// Builds the full-text index of all records of table source into keywords
// and relTable (the relation table of source's relation column to
// keywords). columns (and stopColumns, whose words a record does not get
// entries for) are compiled column lists: items separated by ","; an item is
// 0xB9, a table byte and a 16-bit column, or 0xFE, a step count n, n + 1
// link-chain entries of three bytes, a table byte and a 16-bit column.
// extraChars: further word characters; flagsColumn: a visible small-integer
// column of source whose value goes into relation index 2 (0: none); limit:
// words in that many records or more are not stored (0: no limit);
// excludeFile: a text file of words not to index, one per line (empty:
// none); options: kOpt...; memoryLimit: bytes of occurrences held before
// they are written (0: kDefaultMemoryLimit); progress: (done, total), may be
// null. Result: the relation table's record count after the scan (0 with
// kOptRewriteOnly or when a column list is malformed, in which case nothing
// is changed). A failed write or read is recorded as the last error; an
// index that cannot be opened ends the build with engine error 91 (result
// 0), nothing raised. What the build finds of the relation and keyword
// tables' old indexes, which it makes anew (one that a failed build left cut
// short), is not recorded as its failure.
int32_t ScanRecs(int8_t source, const std::string& columns, int8_t relTable, int8_t keywords,
                 const std::string& extraChars, uint16_t flagsColumn, int32_t limit,
                 const std::string& excludeFile, uint16_t options, int32_t memoryLimit,
                 const std::string& stopColumns, TNetProgress progress);
// ScanRecs holding at most heldKeyBytes (instead of kHeldKeyBytes) of
// relation index keys in memory; the indexes it writes are the same.
int32_t ScanRecsHolding(size_t heldKeyBytes, int8_t source, const std::string& columns,
                        int8_t relTable, int8_t keywords, const std::string& extraChars,
                        uint16_t flagsColumn, int32_t limit, const std::string& excludeFile,
                        uint16_t options, int32_t memoryLimit, const std::string& stopColumns,
                        TNetProgress progress);

// Adds the words of the current record of source: each is looked up in the
// keyword table (through index 1) and counted, or appended as a new
// keyword (unless kOptNoNewWords); one relation entry per distinct keyword
// (with kOptIndexOnly a key in relation index 2 instead). Entries made
// before for the record stay. Result 0; an index that cannot be opened is
// engine error 91.
int32_t ScanRec(int8_t source, const std::string& columns, int8_t relTable, int8_t keywords,
                const std::string& extraChars, uint16_t flagsColumn, int32_t limit,
                const std::string& excludeFile, uint16_t options);

// Installs the build, the search and the HTML conversions in the language's
// procedure variables. Later calls change nothing.
void StartVdbFullText();

}  // namespace vdb::fts

namespace vdb {
using fts::StartVdbFullText;
}  // namespace vdb
