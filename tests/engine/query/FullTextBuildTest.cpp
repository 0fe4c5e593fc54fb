#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/language/Vdb02Builtins.h"
#include "engine/language/Vdb02Tables.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/query/FullTextFixture.h"

namespace vdb::test {
namespace {

using E = std::pair<int32_t, int32_t>;

TEST_F(FullTextTest, BuildWritesKeywordsInWordOrderAndEntriesPerWord) {
  AddDoc("Hello world");
  AddDoc("hello again, hello 42abc");
  AddDoc("WORLD");
  EXPECT_EQ(Build(), 6);
  // Ids in the order first met; the form first met is kept; counts are
  // records, not occurrences; digits split words.
  EXPECT_EQ(Keywords(), (std::vector<Keyword>{
                            {"abc", 1, 4}, {"again", 1, 3}, {"Hello", 2, 1}, {"world", 2, 2}}));
  // Per word in word order, the newest record first.
  EXPECT_EQ(Entries(), (std::vector<E>{{2, 4}, {2, 3}, {2, 1}, {1, 1}, {3, 2}, {1, 2}}));
  EXPECT_EQ(DF[kw]->LastAutoInc, 5);
}

// Entries are numbered in word order whatever the order words arrive in:
// words that each fall just after the one before them and before the same
// word, or just before the one before them and after the same word, words
// before all others and after all others, over one flush and several.
TEST_F(FullTextTest, EntriesFollowWordOrderWhateverOrderWordsArriveIn) {
  std::string text = "b d f";
  for (int k = 0; k < 60; ++k)
    text += std::string(" c") + static_cast<char>('a' + k / 26) + static_cast<char>('a' + k % 26);
  for (int k = 59; k >= 0; --k)
    text += std::string(" e") + static_cast<char>('a' + k / 26) + static_cast<char>('a' + k % 26);
  for (int k = 0; k < 8; ++k) text += " " + std::string(1, static_cast<char>('a' + 7 - k)) + "a";
  text += " g h";
  for (int k = 0; k < 3; ++k) AddDoc("", text);
  AddDoc("cbb b a zz");
  AddDoc("ab caz");
  for (int32_t memory : {0, 300}) {
    SCOPED_TRACE("memory " + std::to_string(memory));
    const int32_t entries = Build({kBody}, 0, "", 0, "", memory);
    std::map<int32_t, size_t> place;  // keyword id -> its place in word order
    const auto keywords = Keywords();
    for (size_t k = 0; k < keywords.size(); ++k) place[keywords[k].id] = k;
    const auto relation = Entries();
    ASSERT_EQ(relation.size(), static_cast<size_t>(entries));
    // Within a flush the entries run through the words in ascending order;
    // a step back starts the next flush, whose records are newer.
    size_t ascents = 0;
    for (size_t n = 1; n < relation.size(); ++n) {
      const size_t a = place.at(relation[n - 1].second), b = place.at(relation[n].second);
      if (a < b) ++ascents;
      if (a > b) {
        EXPECT_GT(relation[n].first, relation[n - 1].first) << n;
      }
    }
    if (memory == 0) {
      EXPECT_EQ(ascents + 1, keywords.size());
    }
  }
}

TEST_F(FullTextTest, ExtraCharactersJoinWhatWouldBeSplit) {
  AddDoc("abc42def x-ray");
  Build({kText}, 0, "0123456789-");
  EXPECT_EQ(Words(), (std::vector<std::string>{"abc42def", "x-ray"}));
}

TEST_F(FullTextTest, MemoLinesAndSeveralColumnsAreScanned) {
  AddDoc("title", "first line\r\nsecond", 0, "noted");
  Build({kText, kBody, kNote});
  EXPECT_EQ(Words(),
            (std::vector<std::string>{"first", "line", "noted", "second", "title"}));
}

TEST_F(FullTextTest, HtmlModeSkipsTagsAndDecodesEntities) {
  AddDoc("<b>K&auml;se</b> ab&#228;cd <i class=x>tag</i>");
  Build({kText}, fts::kOptHtml);
  // The a-umlaut entity joins its word; a numeric entity (no letters in its
  // name) ends it; attribute text inside a tag is no word.
  EXPECT_EQ(Words(), (std::vector<std::string>{"ab", "cd", "K\xE4se", "tag"}));
}

TEST_F(FullTextTest, WithoutHtmlTagsAndEntitiesAreText) {
  AddDoc("<b>bold</b>");
  Build({kText});
  EXPECT_EQ(Words(), (std::vector<std::string>{"b", "bold"}));
}

TEST_F(FullTextTest, FrequencyLimitDropsCommonWords) {
  for (const char* t : {"common rare", "common", "common other"}) AddDoc(t);
  Build({kText}, 0, "", 3);
  EXPECT_EQ(Words(), (std::vector<std::string>{"other", "rare"}));
  for (const E& e : Entries()) EXPECT_NE(e.second, 1) << "entry for the common word";
}

TEST_F(FullTextTest, EntriesFlushedBeforeTheLimitWasReachedStay) {
  for (const char* t : {"common", "common", "common"}) AddDoc(t);
  // A memory limit of one occurrence writes after every record.
  Build({kText}, 0, "", 2, "", 1);
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(Entries(), (std::vector<E>{{1, 1}}));
}

TEST_F(FullTextTest, ExclusionFileWordsAreNotIndexedWhateverTheirCase) {
  AddDoc("the cat and The dog");
  for (const std::string text : {"THE\r\nand\r\n", "THE\nand\n"}) {
    WriteAll(dir_.File("stop.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    Build({kText}, 0, "", 0, dir_.File("stop.txt"));
    EXPECT_EQ(Words(), (std::vector<std::string>{"cat", "dog"}));
  }
}

TEST_F(FullTextTest, StopColumnWordsGetNoEntryForTheirRecord) {
  AddDoc("alpha beta", "", 0, "BETA");
  AddDoc("beta", "", 0, "");
  Build({kText}, 0, "", 0, "", 0, {kNote});
  EXPECT_EQ(Keywords(), (std::vector<Keyword>{{"alpha", 1, 1}, {"beta", 1, 2}}));
  EXPECT_EQ(Entries(), (std::vector<E>{{1, 1}, {2, 2}}));
}

TEST_F(FullTextTest, NoNewWordsWithAnEmptyKeywordTableIndexesNothing) {
  AddDoc("some words");
  EXPECT_EQ(Build({kText}, fts::kOptNoNewWords), 0);
  EXPECT_TRUE(Words().empty());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(FullTextTest, ExistingKeywordsKeepTheirIdsAndNewOnesContinue) {
  AddDoc("beta alpha");
  Build();
  AddDoc("gamma beta");
  Build({kText}, fts::kOptExisting);
  // The loaded counts are kept and the rebuild counts again.
  EXPECT_EQ(Keywords(), (std::vector<Keyword>{{"alpha", 2, 2}, {"beta", 3, 1}, {"gamma", 1, 3}}));
  EXPECT_EQ(Entries(), (std::vector<E>{{1, 2}, {2, 1}, {1, 1}, {2, 3}}));
  // With no new words allowed the known words are still indexed.
  AddDoc("delta alpha");
  Build({kText}, fts::kOptExisting | fts::kOptNoNewWords);
  EXPECT_EQ(Words(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(Find("alpha"), (std::vector<int32_t>{1, 3}));
}

TEST_F(FullTextTest, NumberSignNamesAFileInTheTableDirectoryOnly) {
  const std::string text = "inside words\n";
  WriteAll(dir_.File("notes.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  TempDir outside;
  WriteAll(outside.File("secret.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  AddDoc("#notes.txt");
  AddDoc("#" + outside.File("secret.txt"));
  AddDoc("#../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/secret.txt");
  AddDoc("#missing.txt");
  Build();
  EXPECT_EQ(Words(), (std::vector<std::string>{"inside", "words"}));
  EXPECT_EQ(Entries(), (std::vector<E>{{1, 1}, {1, 2}}));
}

TEST_F(FullTextTest, MalformedColumnListChangesNothing) {
  AddDoc("one");
  Build();
  const auto before = Entries();
  std::string bad = Columns({kText}) + "x";
  EXPECT_EQ(fts::ScanRecs(static_cast<int8_t>(doc), bad, static_cast<int8_t>(rel),
                          static_cast<int8_t>(kw), "", 0, 0, "", 0, 0, "", nullptr),
            0);
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(Words(), (std::vector<std::string>{"one"}));
}

TEST_F(FullTextTest, IndexOnlyStorageIsSearchable) {
  AddDoc("red green");
  AddDoc("green blue");
  EXPECT_EQ(Build({kText}, fts::kOptIndexOnly), 0);
  EXPECT_EQ(DF[rel]->RecordCount, 0);
  EXPECT_EQ(DF[kw]->RecordCount, -1);
  EXPECT_EQ(Find("green"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Find("b*"), (std::vector<int32_t>{2}));
}

TEST_F(FullTextTest, RewriteOnlyReadsNoRecords) {
  AddDoc("kept");
  Build();
  AddDoc("later");
  EXPECT_EQ(Build({kText}, fts::kOptExisting | fts::kOptRewriteOnly), 0);
  EXPECT_EQ(Words(), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(Entries(), (std::vector<E>{{1, 1}}));
  // The id counter survives the rewrite: a keyword added later gets a new id.
  fts::ScanRec(static_cast<int8_t>(doc), Columns({kText}), static_cast<int8_t>(rel),
               static_cast<int8_t>(kw), "", 0, 0, "", 0);
  EXPECT_EQ(Keywords(), (std::vector<Keyword>{{"kept", 1, 1}, {"later", 1, 2}}));
}

TEST_F(FullTextTest, ScanRecIndexOnlyPutsAKeyIntoTheSearchIndex) {
  AddDoc("red green");
  Build();
  AddDoc("green blue");
  fts::ScanRec(static_cast<int8_t>(doc), Columns({kText}), static_cast<int8_t>(rel),
               static_cast<int8_t>(kw), "", 0, 0, "", fts::kOptIndexOnly);
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_EQ(Find("green"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Find("blue"), (std::vector<int32_t>{2}));
}

// Many words arriving in ascending order, several flushes and B-tree page
// splits: every word stays findable and the counts match.
TEST_F(FullTextTest, SortedWordsAndSmallBatchesBuildACompleteIndex) {
  auto name = [](int i) {
    std::string w = "w";
    for (int k = 0; k < 4; ++k, i /= 26) w += static_cast<char>('a' + i % 26);
    std::reverse(w.begin() + 1, w.end());
    return w;
  };
  const int docs = 200, perDoc = 20;
  for (int d = 0; d < docs; ++d) {
    std::string text;
    for (int k = 0; k < perDoc; ++k) text += name(d * perDoc + k) + " ";
    text += "shared";
    AddDoc("", text);
  }
  EXPECT_EQ(Build({kBody}, 0, "", 0, "", 2000), docs * (perDoc + 1));
  const auto keys = Keywords();
  ASSERT_EQ(keys.size(), static_cast<size_t>(docs * perDoc + 1));
  EXPECT_EQ(keys.back().word, name(docs * perDoc - 1));
  EXPECT_EQ(keys.front(), (Keyword{"shared", docs, perDoc + 1}));
  EXPECT_EQ(Find("shared").size(), static_cast<size_t>(docs));
  for (int d : {0, 57, 199}) EXPECT_EQ(Find(name(d * perDoc + 7)), (std::vector<int32_t>{d + 1}));
}

// A whole build puts its keys into the emptied indexes at once; the
// searches over it find what they find over the same entries added record by
// record, whatever the flushes and the storage, and records added to the
// built index later are found beside the others.
TEST_F(FullTextTest, BuiltIndexAnswersAsEntriesAddedRecordByRecord) {
  std::mt19937 rng(77);
  auto word = [](int i) {
    return std::string("w") + static_cast<char>('a' + i / 10) + static_cast<char>('a' + i % 10);
  };
  for (int d = 0; d < 400; ++d) {
    std::string text;
    for (int k = 0; k < 12; ++k) text += word(static_cast<int>(rng() % 90)) + " ";
    AddDoc(text, "", static_cast<int16_t>(d % 3));
  }
  const char* conditions[] = {"wab",     "wij",           "wb*",      "wc?", "wab,wac", "wdf+weg",
                              "wfh-wgi", "(waa+wba),wca", "wab,-wac", "*",   "wzz",     "w*"};
  struct Case {
    uint16_t options;
    int32_t memory;
  } cases[] = {{0, 0}, {0, 2000}, {fts::kOptIndexOnly, 0}, {fts::kOptIndexOnly, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options) + ", memory " + std::to_string(c.memory));
    Build({kText}, c.options, "", 0, "", c.memory, {}, kFlagsField);
    std::vector<std::vector<int32_t>> built;
    for (const char* condition : conditions) built.push_back(Find(condition));
    ASSERT_EQ(built[9].size(), 400u);
    ClearDat(static_cast<int8_t>(rel));
    ClearDat(static_cast<int8_t>(kw));
    for (int32_t n = 1; n <= DF[doc]->RecordCount; ++n) {
      ASSERT_EQ(ReadRec(doc, n), 0);
      DF[doc]->CurrentRecord = n;
      fts::ScanRec(static_cast<int8_t>(doc), Columns({kText}), static_cast<int8_t>(rel),
                   static_cast<int8_t>(kw), "", kFlagsField, 0, "", c.options);
    }
    for (size_t k = 0; k < std::size(conditions); ++k)
      EXPECT_EQ(Find(conditions[k]), built[k]) << conditions[k];
    // Built again, then one record more added on top of it.
    Build({kText}, c.options, "", 0, "", c.memory, {}, kFlagsField);
    const size_t keywords = Keywords().size();
    AddDoc("wab fresh");
    fts::ScanRec(static_cast<int8_t>(doc), Columns({kText}), static_cast<int8_t>(rel),
                 static_cast<int8_t>(kw), "", kFlagsField, 0, "", c.options);
    // With index-only storage the keywords live in the keyword index alone.
    if (c.options == 0) {
      EXPECT_EQ(Keywords().size(), keywords + 1);
    }
    std::vector<int32_t> withNew = built[0];
    withNew.push_back(401);
    EXPECT_EQ(Find("wab"), withNew);
    EXPECT_EQ(Find("fresh"), (std::vector<int32_t>{401}));
    ASSERT_EQ(ReadRec(doc, 401), 0);
    DF[doc]->CurrentRecord = 401;
    ASSERT_EQ(DelRec(doc, true, false, 0), 0);
    ASSERT_EQ(DF[doc]->RecordCount, 400);
  }
}

// The spill files of a build that writes its keys as sorted runs.
bool IsSpillFile(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".$$k") == 0;
}

// Fails every write to a spill file and counts them; other files are written.
class SpillWritesFail : public LowFileIo {
 public:
  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    if (!IsSpillFile(f.F.Name)) return SystemWrite(fd, buf, n, pos);
    ++refused;
    errno = ENOSPC;
    return -1;
  }
  int refused = 0;
};

// A build whose relation index keys outgrow the memory it may hold them in
// writes them as sorted runs to a temporary file and merges the runs at its
// end: the tables and index files it leaves are byte for byte those of a
// build that held every key in memory, whatever the storage, the flags and
// the number of runs, and no temporary file stays behind.
TEST_F(FullTextTest, SpilledKeysGiveTheSameFilesAsKeysHeldInMemory) {
  std::mt19937 rng(4242);
  auto word = [](int i) {
    return std::string("w") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
  };
  for (int d = 0; d < 300; ++d) {
    std::string text;
    for (int k = 0; k < 12; ++k) text += word(static_cast<int>(rng() % 200)) + " ";
    AddDoc(text, d % 5 == 0 ? word(d % 7) + " memo" : "", static_cast<int16_t>(d % 3));
  }
  // The files of the directory with their bytes, the tables closed.
  auto files = [&] {
    for (FNr t : {rel, kw, doc}) SchliesseDatei(t);
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out[e.path().filename().string()] = bytes.str();
    }
    OpenAs(doc, "Doc.dat");
    OpenAs(kw, "Kw.dat");
    OpenAs(rel, "WORDS.REL");
    FileNo = doc;
    CheckFiles(1);
    return out;
  };
  struct Case {
    uint16_t options;
    uint16_t flags;
    int32_t memory;
  } cases[] = {{0, 0, 2000}, {0, kFlagsField, 1000}, {fts::kOptIndexOnly, kFlagsField, 2000},
               {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options) + ", memory " + std::to_string(c.memory));
    const std::string cols = Columns({kText, kBody});
    auto build = [&](size_t held) {
      test::FaultyFileIo io;
      SetDefaultLowFileIo(&io);
      const int32_t entries = fts::ScanRecsHolding(
          held, static_cast<int8_t>(doc), cols, static_cast<int8_t>(rel), static_cast<int8_t>(kw),
          "", c.flags, 0, "", c.options, c.memory, "", nullptr);
      SetDefaultLowFileIo(nullptr);
      EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
      return std::make_pair(entries, std::count_if(io.Written().begin(), io.Written().end(),
                                                   IsSpillFile));
    };
    const auto held = build(fts::kHeldKeyBytes);
    EXPECT_EQ(held.second, 0);
    const auto expected = files();
    // Every flush spilled at once, and a few flushes to a run.
    for (size_t cap : {size_t{1}, size_t{3000}}) {
      SCOPED_TRACE("held bytes " + std::to_string(cap));
      const auto spilled = build(cap);
      EXPECT_EQ(spilled.first, held.first);
      EXPECT_GT(spilled.second, 1);
      const auto now = files();
      ASSERT_EQ(now.size(), expected.size());
      for (const auto& [name, bytes] : expected) {
        ASSERT_EQ(now.count(name), 1u) << name;
        EXPECT_TRUE(now.at(name) == bytes) << name << " differs";
      }
    }
  }
  EXPECT_GT(Find("wab").size(), 0u);
}

// A spill file that cannot be written is an index error; the build goes on,
// leaves the relation index empty as a failed load does, removes its
// temporary file, and the next build makes the whole index.
TEST_F(FullTextTest, SpillThatCannotBeWrittenReportsAnIndexError) {
  for (int d = 0; d < 200; ++d)
    AddDoc("alpha w" + std::string(1, static_cast<char>('a' + d % 17)) + " beta");
  const std::string cols = Columns({kText});
  SpillWritesFail io;
  SetDefaultLowFileIo(&io);
  fts::ScanRecsHolding(1, static_cast<int8_t>(doc), cols, static_cast<int8_t>(rel),
                       static_cast<int8_t>(kw), "", 0, 0, "", 0, 500, "", nullptr);
  SetDefaultLowFileIo(nullptr);
  EXPECT_GT(io.refused, 0);
  EXPECT_EQ(LastErrorCode, -91);
  EXPECT_TRUE(Find("alpha").empty());
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_FALSE(IsSpillFile(e.path().string())) << e.path();
  LastErrorCode = 0;
  EXPECT_EQ(fts::ScanRecsHolding(1, static_cast<int8_t>(doc), cols, static_cast<int8_t>(rel),
                                 static_cast<int8_t>(kw), "", 0, 0, "", 0, 500, "", nullptr),
            600);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(Find("alpha").size(), 200u);
  EXPECT_EQ(Find("wd"), (std::vector<int32_t>{4, 21, 38, 55, 72, 89, 106, 123, 140, 157, 174, 191}));
}

// Relation index 1 holds one key per relation entry, (document id, entry
// record number), in ascending order, whether the document ids ascend with
// the record numbers or not, over several flushes, held or spilled.
TEST_F(FullTextTest, RelationIndexOneHoldsEveryEntryByDocumentId) {
  std::mt19937 rng(99);
  const std::string cols = Columns({kText});
  for (bool ascending : {true, false}) {
    ClearDat(static_cast<int8_t>(doc));
    for (int d = 0; d < 240; ++d) {
      std::string text;
      for (int k = 0; k < 8; ++k) text += "w" + std::to_string(rng() % 60) + " ";
      TVdbRelation& r = *DF[doc];
      std::memset(r.RecordBuffer, 0, r.RecordSize);
      SetString(doc, kText, text);
      // Out of order: every third document takes a low id, the others
      // descending high ones.
      const int32_t id = ascending ? d + 1 : d % 3 == 0 ? d + 1 : 100000 - d;
      EncodeInt32(r.RecordBuffer + ColumnOffset(r.Columns, 1), id);
      ASSERT_EQ(AppendRec(doc, true, 0), 0) << LastErrorMsg;
    }
    for (size_t held : {fts::kHeldKeyBytes, size_t{2000}}) {
      SCOPED_TRACE(std::string(ascending ? "ascending" : "out of order") + ", held " +
                   std::to_string(held));
      LastErrorCode = 0;
      const int32_t entries =
          fts::ScanRecsHolding(held, static_cast<int8_t>(doc), cols, static_cast<int8_t>(rel),
                               static_cast<int8_t>(kw), "", 0, 0, "", 0, 1500, "", nullptr);
      ASSERT_EQ(LastErrorCode, 0) << LastErrorMsg;
      const auto relation = Entries();
      ASSERT_EQ(relation.size(), static_cast<size_t>(entries));
      std::vector<E> keys;  // (document id, entry record number)
      erster_Index(rel, 1);
      while (IndexResult == 0) {
        keys.emplace_back(DecodeInt32(DF[rel]->CurrentKey.Key.data()), DF[rel]->CurrentKey.RecNo);
        naechster_Index(rel, 1);
      }
      std::vector<E> expected;
      for (size_t n = 0; n < relation.size(); ++n)
        expected.emplace_back(relation[n].first, static_cast<int32_t>(n + 1));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(keys, expected);
    }
  }
}

TEST_F(FullTextTest, ScanRecAddsTheCurrentRecord) {
  AddDoc("alpha beta");
  Build();
  AddDoc("beta gamma beta");
  // The appended record is the current one.
  EXPECT_EQ(fts::ScanRec(static_cast<int8_t>(doc), Columns({kText}), static_cast<int8_t>(rel),
                         static_cast<int8_t>(kw), "", 0, 0, "", 0),
            0);
  std::vector<Keyword> keys = Keywords();
  std::sort(keys.begin(), keys.end(), [](const Keyword& a, const Keyword& b) { return a.id < b.id; });
  // beta counted once for the record, however often it occurs in it.
  EXPECT_EQ(keys, (std::vector<Keyword>{{"alpha", 1, 1}, {"beta", 2, 2}, {"gamma", 1, 3}}));
  EXPECT_EQ(Entries(), (std::vector<E>{{1, 1}, {1, 2}, {2, 2}, {2, 3}}));
}

std::vector<std::pair<int32_t, int32_t>> progressCalls;
int16_t NoteProgress(int32_t done, int32_t total) {
  progressCalls.emplace_back(done, total);
  return 0;
}

TEST_F(FullTextTest, ProgressRunsFromZeroToTheTotal) {
  for (int i = 0; i < 250; ++i) AddDoc("word");
  progressCalls.clear();
  fts::ScanRecs(static_cast<int8_t>(doc), Columns({kText}), static_cast<int8_t>(rel),
                static_cast<int8_t>(kw), "", 0, 0, "", 0, 0, "", NoteProgress);
  // Step 2 (250 div 100): a call every second record, total 250 + 2 x 2.
  ASSERT_FALSE(progressCalls.empty());
  EXPECT_EQ(progressCalls.front(), (std::pair<int32_t, int32_t>{0, 254}));
  EXPECT_EQ(progressCalls[1], (std::pair<int32_t, int32_t>{2, 254}));
  EXPECT_EQ(progressCalls.back(), (std::pair<int32_t, int32_t>{254, 254}));
  EXPECT_EQ(progressCalls.size(), 1u + 125u + 3u);
}

TEST_F(FullTextTest, StartInstallsTheLanguageProcedures) {
  EXPECT_EQ(vdb::ScanRecs, &fts::ScanRecs);
  EXPECT_EQ(vdb::ScanRec, &fts::ScanRec);
  EXPECT_EQ(vdb::MarkRecords, &fts::MarkRecords);
  EXPECT_EQ(vdb::MarkBits, &fts::MarkBits);
  std::string s = "a &amp; b";
  vdb::ConvLine(s);
  EXPECT_EQ(s, "a & b");
}

}  // namespace
}  // namespace vdb::test
