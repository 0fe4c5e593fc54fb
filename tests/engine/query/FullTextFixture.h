// A fixture for the full-text tests: a document table, a keyword table and
// the relation table between them, created and opened through the storage
// engine in a scratch directory.
//
//   Doc:  Id (record id), Text (string of 60), Body (memo), Flags (small
//         integer), Words (relation column to Kw), Note (string of 20)
//   Kw:   Word (string of 20), Count (small integer), Id (record id); its
//         identity index is (Word, Id), so keywords can be read from keys
//   WORDS.REL: column 1 -> Doc, column 2 -> Kw
//
// Tables are opened as doc 1, kw 2, rel 3 (exclusive, all rights).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/BitArray.h"
#include "engine/query/FullTextSearch.h"
#include "engine/query/VdbFullText.h"
#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbText.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {

class FullTextTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kText = 2, kBody = 3, kFlags = 4, kNote = 6;
  static constexpr uint16_t kWord = 1, kCount = 2, kKwId = 3;
  // Visible field number of Flags (the relation column has no room in the
  // record but is visible; Flags comes before it).
  static constexpr uint16_t kFlagsField = 4;
  const FNr doc = 1, kw = 2, rel = 3;

  void SetUp() override {
    LastErrorCode = 0;
    TheLanguageDriver = "*";
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir_.Path() + "/";
    stackAtStart_ = GetStackPosition();
    fts::ResetSearchOperators();
    ClrRelRec();
    Create("Kw", {Col("Word: ", kColString, 20, 20), Col("Count: ", kColSmallInt, 1, 5),
                  Col("Id: ", kColAutoInc, 3, 5)},
           {{1, 21, kColString}, {3, 4, kColAutoInc}});
    ClrRelLabels();
    AddNewRelField(5, "Kw");
    Create("Doc", {Col("Id: ", kColAutoInc, 3, 5), Col("Text: ", kColString, 60, 60),
                   Col("Body: ", kColMemo, 3, 10), Col("Flags: ", kColSmallInt, 1, 5),
                   Col("Words: ", kColRelation, 0, 0), Col("Note: ", kColString, 20, 20)},
           {{2, 61, kColString}});
    ClrRelLabels();
    OpenAs(doc, "Doc.dat");
    OpenAs(kw, "Kw.dat");
    OpenAs(rel, "WORDS.REL");
    FileNo = doc;
    CheckFiles(1);
  }

  void TearDown() override {
    fts::ResetSearchOperators();
    UnwindStack(stackAtStart_);
    for (FNr t = kMaxTables; t >= 1; --t)
      if (DF[t] != nullptr) SchliesseDatei(t);
    FilesOffen = 0;
    FileNo = 0;
    AktivFiles = 0;
    LegalFiles = 0;
    ClrRelRec();
    ClrRelLabels();
    LokalPfad = savedLokalPfad_;
  }

  struct Part {
    int16_t column;
    uint16_t length;
    uint8_t type;
  };

  void Create(const std::string& name, std::vector<TColumnDefinition> cols,
              std::vector<Part> identity, int16_t level = 0) {
    TVdbRelation d;
    DescribeTable(d, cols);
    if (level != 0) d.Level = level;
    for (size_t i = 0; i < identity.size(); ++i)
      SetPart(d.AutoIncIndication.data(), static_cast<int>(i + 1), identity[i].column,
              identity[i].length, identity[i].type);
    NeueDatei(d, dir_.File(name + ".dat"), std::string(), 0, 0, rfmAll);
    ASSERT_EQ(LastErrorCode, 0) << LastErrorMsg;
  }

  void OpenAs(FNr t, const std::string& file) {
    ASSERT_EQ(OeffneDatei(static_cast<int8_t>(t), 0x10F, dir_.File(file), "", 0, false), 0)
        << LastErrorMsg;
    if (t > FilesOffen) FilesOffen = t;
  }

  // Appends a document: its text, an optional memo and its flags.
  void AddDoc(const std::string& text, const std::string& memo = std::string(),
              int16_t flags = 0, const std::string& note = std::string()) {
    TVdbRelation& r = *DF[doc];
    std::memset(r.RecordBuffer, 0, r.RecordSize);
    SetString(doc, kText, text);
    SetString(doc, kNote, note);
    PutSmall(doc, kFlags, flags);
    if (!memo.empty()) {
      PTextZeile list = CreateTextListFromAnsiString(memo);
      int32_t link = 0;
      ASSERT_EQ(TL2MemoNew(doc, kBody, link, list), 0);
    }
    SetAutoNum(doc);
    ASSERT_EQ(AppendRec(doc, true, 0), 0) << LastErrorMsg;
  }

  void SetString(FNr t, uint16_t c, const std::string& s) {
    TVdbRelation& r = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    temp[0] = static_cast<uint8_t>(s.size());
    std::memcpy(temp + 1, s.data(), s.size());
    CopyTempRec(c, r.RecordBuffer, temp, false, r.Columns, r.Level);
  }
  void PutSmall(FNr t, uint16_t c, int16_t v) {
    TVdbRelation& r = *DF[t];
    EncodeInt16(r.RecordBuffer + ColumnOffset(r.Columns, c), v);
  }

  // A compiled column list of columns of the document table.
  std::string Columns(std::vector<uint16_t> cols) const {
    std::string s;
    for (uint16_t c : cols) {
      if (!s.empty()) s += ',';
      s += static_cast<char>(0xB9);
      s += static_cast<char>(doc);
      s += static_cast<char>(c & 0xFF);
      s += static_cast<char>(c >> 8);
    }
    return s;
  }

  int32_t Build(std::vector<uint16_t> cols = {kText}, uint16_t options = 0,
                const std::string& extra = std::string(), int32_t limit = 0,
                const std::string& exclude = std::string(), int32_t memory = 0,
                std::vector<uint16_t> stops = {}, uint16_t flagsField = 0) {
    return fts::ScanRecs(static_cast<int8_t>(doc), Columns(cols), static_cast<int8_t>(rel),
                         static_cast<int8_t>(kw), extra, flagsField, limit, exclude, options,
                         memory, Columns(stops), nullptr);
  }

  struct Keyword {
    std::string word;
    int16_t count;
    int32_t id;
    bool operator==(const Keyword&) const = default;
  };
  friend std::ostream& operator<<(std::ostream& os, const Keyword& k) {
    return os << "{" << k.word << "," << k.count << "," << k.id << "}";
  }

  // The keyword table's records in record-number order.
  std::vector<Keyword> Keywords() {
    std::vector<Keyword> out;
    TVdbRelation& r = *DF[kw];
    std::vector<uint8_t> buf(r.RecordSize);
    for (int32_t n = 1; n <= r.RecordCount; ++n) {
      Index k;
      EXPECT_EQ(ReadDirect(kw, n, buf.data(), 0, 0, k), 0);
      const uint8_t* w = buf.data() + ColumnOffset(r.Columns, kWord);
      out.push_back({std::string(reinterpret_cast<const char*>(w + 1), w[0]),
                     DecodeInt16(buf.data() + ColumnOffset(r.Columns, kCount)),
                     DecodeInt32(buf.data() + ColumnOffset(r.Columns, kKwId))});
    }
    return out;
  }

  // The (document id, keyword id) entries of the relation table in record
  // order.
  std::vector<std::pair<int32_t, int32_t>> Entries() {
    std::vector<std::pair<int32_t, int32_t>> out;
    TVdbRelation& r = *DF[rel];
    std::vector<uint8_t> buf(r.RecordSize);
    for (int32_t n = 1; n <= r.RecordCount; ++n) {
      Index k;
      EXPECT_EQ(ReadDirect(rel, n, buf.data(), 0, 0, k), 0);
      out.emplace_back(DecodeInt32(buf.data() + ColumnOffset(r.Columns, 1)),
                       DecodeInt32(buf.data() + ColumnOffset(r.Columns, 2)));
    }
    return out;
  }

  // The words of the keyword table in record order.
  std::vector<std::string> Words() {
    std::vector<std::string> out;
    for (const Keyword& k : Keywords()) out.push_back(k.word);
    return out;
  }

  // The record numbers a search finds, or {error} for a negative result.
  std::vector<int32_t> Find(const std::string& condition, const std::string& ops = "",
                            int32_t mask = 0, const std::string& extra = "") {
    TBitArray bits;
    NewBitArray(bits, DF[doc]->RecordCount / 8 + 1);
    std::array<int8_t, 10> rels{};
    rels[0] = static_cast<int8_t>(rel);
    const int32_t r = fts::MarkBits(static_cast<int8_t>(doc), static_cast<int8_t>(kw), condition,
                                    extra, ops, rels, mask, bits);
    std::vector<int32_t> out;
    if (r < 0) {
      out.push_back(r);
    } else {
      for (int32_t n = 1; n <= DF[doc]->RecordCount; ++n)
        if (TestBit(bits, n)) out.push_back(n);
      EXPECT_EQ(r, static_cast<int32_t>(out.size()));
    }
    DisposeBitArray(bits);
    return out;
  }

  TempDir dir_;
  std::string savedLokalPfad_;
  TStackPosition stackAtStart_ = kEmptyStackPosition;
};

}  // namespace vdb::test
