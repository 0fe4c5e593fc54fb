/*
 * Evaluates a keyword condition into a bit array and, in MarkRecords, turns that array into the
 * source table's marks. Prepare takes over the operator characters and checks the keyword and
 * relation tables. TSearch then parses the condition by recursive descent. For each pattern it
 * scans the keyword table's first index from the pattern's literal prefix and sets, through the
 * relation tables, the bits of the records tied to each matching word. The operator characters
 * live in SearchOperators, shared by later searches until ResetSearchOperators restores the
 * defaults.
 */
#include "engine/query/FullTextSearch.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "engine/language/Vdb02Tables.h"
#include "engine/query/VdbFullText.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb::fts {

namespace {
TSearchOperators SearchOperators;
}  // namespace

void ResetSearchOperators() { SearchOperators = TSearchOperators(); }

namespace {


// A bit array of the search's size that frees itself.
class TempBits {
 public:
  explicit TempBits(int32_t size) { NewBitArray(bits_, size); }
  ~TempBits() { DisposeBitArray(bits_); }
  TempBits(const TempBits&) = delete;
  TempBits& operator=(const TempBits&) = delete;
  const TBitArray& operator*() const { return bits_; }

 private:
  TBitArray bits_;
};

// One evaluation of a condition: recursive descent over the text with the
// position of the next character, leaving the first error in err.
class TSearch {
 public:
  // chars and rels are kept as references, so both must outlive the search. When fromKeys_ is set,
  // Pattern rebuilds each keyword record from its index key instead of reading it, and record_ is
  // scratch room for one keyword record.
  TSearch(FNr keywords, const std::string& condition, const TWordChars& chars,
          const std::vector<FNr>& rels, uint16_t mask, int32_t size)
      : kw_(keywords),
        text_(condition),
        chars_(chars),
        rels_(rels),
        mask_(mask),
        size_(size),
        fromKeys_(KeywordIndexLayout(keywords)),
        record_(TableAt(keywords).RecordSize) {}

  // Evaluates the whole condition into result; the error code or 0.
  int16_t Run(const TBitArray& result) {
    Expression(result);
    if (err_ == 0) {
      SkipBlanks();
      // A factor may be empty, so text the grammar cannot take, such as ")" or "#", ends parsing
      // without an error of its own and is caught here as left over.
      if (pos_ < text_.size()) err_ = kTextLeftOver;
    }
    return err_;
  }

 private:
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  void Expression(const TBitArray& result) {
    Term(result);
    // One scratch array per level serves every OR operand, since Factor clears it before filling
    // it.
    TempBits other(size_);
    while (err_ == 0) {
      SkipBlanks();
      if (AtEnd() || Peek() != SearchOperators.Or) return;
      ++pos_;
      Term(*other);
      if (err_ != 0) return;
      OrBitArray(result, *other);
    }
  }

  void Term(const TBitArray& result) {
    Factor(result);
    TempBits other(size_);
    while (err_ == 0) {
      SkipBlanks();
      if (AtEnd()) return;
      bool minus;
      if (Peek() == SearchOperators.And) {
        ++pos_;
        // No blanks are skipped between AND and NOT. So "a,-b" equals "a-b" (a without b), but "a,
        // -b" ANDs an empty factor and gives the empty set.
        minus = !AtEnd() && Peek() == SearchOperators.Not;
        if (minus) ++pos_;
      } else if (Peek() == SearchOperators.Not) {
        ++pos_;
        minus = true;
      } else {
        return;
      }
      Factor(*other);
      if (err_ != 0) return;
      if (minus) AndNotBitArray(result, *other);
      else AndBitArray(result, *other);
    }
  }

  void Factor(const TBitArray& result) {
    // Clearing first makes an empty factor the empty set, so "a," finds no records.
    ClearBitArray(result);
    SkipBlanks();
    if (!AtEnd() && Peek() == '(') {
      ++pos_;
      Expression(result);
      if (err_ != 0) return;
      SkipBlanks();
      if (!AtEnd() && Peek() == ')') ++pos_;
      else err_ = kMissingParenthesis;
    } else if (!AtEnd() && (chars_(Peek()) || Peek() == '*' || Peek() == '?')) {
      Pattern(result);
    }
    SkipBlanks();
  }

  // A word pattern: its literal prefix, then word characters and wildcards.
  void Pattern(const TBitArray& result) {
    // prefix is the run of word characters before the first wildcard, and pattern runs up to the
    // first other character: for "hau*s" they are "hau" and "hau*s".
    const size_t start = pos_;
    while (!AtEnd() && chars_(Peek())) ++pos_;
    const std::string prefix = text_.substr(start, pos_ - start);
    while (!AtEnd() && (chars_(Peek()) || Peek() == '*' || Peek() == '?')) ++pos_;
    const std::string pattern = text_.substr(start, pos_ - start);
    const bool wild = pattern.size() > prefix.size();
    TVdbRelation& kw = TableAt(kw_);
    // Without an open first index the pattern matches nothing, and no error is raised.
    if (kw.LastIndex < 1 || !CheckIndexOpen(kw_, 1, false)) return;
    // The first key not below the prefix, built from a record holding it:
    // a level-1 keyword table gets it in code page 850, as its keys hold it.
    std::fill(record_.begin(), record_.end(), 0);
    uint8_t temp[kValueBufferSize] = {};
    // The prefix is cut to the key column's size and to 255, the most its length byte holds.
    const size_t n = std::min<size_t>(prefix.size(), std::min<size_t>(kw.Columns[0].Size, 255));
    temp[0] = static_cast<uint8_t>(n);
    std::memcpy(temp + 1, prefix.data(), n);
    CopyTempRec(1, record_.data(), temp, false, kw.Columns, kw.Level);
    MachIndex(kw_, 1 | 0x8000, record_.data(), kw.Indexes[1]->Def(), 0, kw.CurrentKey);
    suche_Index(kw_, 1);
    const std::string bound = prefix + '\xFE';
    NewDat(kw_);
    while (IndexResult == 0) {
      if (fromKeys_) {
        IndexToDat(kw_, kw.CurrentKey, kw.RecordBuffer);
      } else if (ReadRec(kw_, kw.CurrentKey.RecNo) != 0) {
        naechster_Index(kw_, 1);
        continue;
      }
      std::memset(temp, 0, sizeof temp);
      bool isNull = false;
      CopyRecTemp(1, kw.RecordBuffer, temp, isNull, kw.Columns, kw.Level);
      const std::string_view word(reinterpret_cast<const char*>(temp + 1), temp[0]);
      // Without wildcards the scan stops at the first word above the prefix, ignoring case, so
      // only equal words are tested. With wildcards it runs until a word compares above the prefix
      // followed by byte 0xFE; an empty prefix, as in "*s", starts at the first key.
      if (!wild && StrCmpIAnsi(word, prefix) > 0) break;
      if (StrCmpIAnsi(word, bound) > 0) break;
      if (Match1(word, pattern)) {
        // Each matching word sets the bits of its records through every relation table given,
        // limited by mask_.
        for (FNr r : rels_) SetRelBits(static_cast<int8_t>(kw_), static_cast<int8_t>(r), 0, mask_, result);
      }
      naechster_Index(kw_, 1);
    }
  }

  FNr kw_;
  std::string text_;
  const TWordChars& chars_;
  const std::vector<FNr>& rels_;
  uint16_t mask_;
  int32_t size_;
  bool fromKeys_;
  std::vector<uint8_t> record_;
  size_t pos_ = 0;
  int16_t err_ = 0;
};

// The checks and set-up shared by both entries: the operators taken over,
// the keyword table and the relation tables checked. 0 or the error code.
int16_t Prepare(int8_t keywords, const std::string& operators,
                const std::array<int8_t, 10>& relTables, std::vector<FNr>& rels) {
  // Any other length keeps the characters of earlier searches. The new ones are taken before the
  // tables are checked, so they stay even when this call then fails.
  if (operators.size() == 3) {
    SearchOperators.And = operators[0];
    SearchOperators.Or = operators[1];
    SearchOperators.Not = operators[2];
  }
  const TVdbRelation* kw = OpenTable(keywords);
  if (kw == nullptr || !kw->HasAutoInc || kw->Columns.empty())
    return kNoRecordIdIndex;
  for (int8_t r : relTables) {
    // Zero entries are skipped; the others keep their order, duplicates included.
    if (r == 0) continue;
    const TVdbRelation* rel = OpenTable(r);
    if (rel == nullptr || !rel->IsRelTable) return kBadRelationTable;
    rels.push_back(static_cast<FNr>(r));
  }
  return 0;
}

}  // namespace

int32_t MarkBits(int8_t /*source*/, int8_t keywords, const std::string& condition,
                 const std::string& extraChars, const std::string& operators,
                 const std::array<int8_t, 10>& relTables, int32_t mask, TBitArray& bits) {
  std::vector<FNr> rels;
  const int16_t err = Prepare(keywords, operators, relTables, rels);
  if (err != 0) return err;
  TWordChars chars(extraChars);
  // The int32 mask is cut to 16 bits, so 0x10001 acts as 1.
  TSearch search(static_cast<FNr>(keywords), condition, chars, rels, static_cast<uint16_t>(mask),
                 bits.Size);
  const int16_t r = search.Run(bits);
  // After an error, bits holds what was evaluated before it, and the error code replaces the
  // count.
  return r != 0 ? r : nBits(bits);
}

int16_t MarkRecords(int8_t source, int8_t keywords, const std::string& condition,
                    const std::string& extraChars, const std::string& operators,
                    const std::array<int8_t, 10>& relTables, int32_t mask) {
  std::vector<FNr> rels;
  int16_t err = Prepare(keywords, operators, relTables, rels);
  if (err != 0) return err;
  const TVdbRelation* src = OpenTable(source);
  // A source table that is not open gives 0 without a search.
  if (src == nullptr) return 0;
  const int32_t count = std::max(src->RecordCount, 0);
  // Bit n stands for record n: records 1..count need count + 1 bits.
  TempBits bits(count / 8 + 1);
  TWordChars chars(extraChars);
  TSearch search(static_cast<FNr>(keywords), condition, chars, rels, static_cast<uint16_t>(mask),
                 (*bits).Size);
  const FailedIoWatch io;
  err = search.Run(*bits);
  // What a failed read left out is no finding: the marks stay.
  if (io.Failed()) return kSearchTransferFailed;
  // Old marks are cleared only when no transfer failed; then each record from 1 to count whose bit
  // is set is marked, so bit 0 is never read.
  killmark(static_cast<FNr>(source));
  for (int32_t n = 1; n <= count; ++n)
    if (TestBit(*bits, n)) markiere(static_cast<FNr>(source), n);
  // An error from the search is still returned, after the marks of the part evaluated before it
  // are set.
  return err;
}

}  // namespace vdb::fts
