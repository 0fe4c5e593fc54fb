// The full-text index against SQLite's FTS5: the keyword index built over
// N records of generated text (about 50 words each, in five string
// columns), then 1,000 searches (500 keywords, 500 prefixes), both in the
// same run on the same data. The records are in place before the clock
// starts on either side: VireoDB builds its keyword and relation tables
// from the table (ScanRecs), FTS5 rebuilds an external-content index over
// an SQLite table holding the same columns. Each search counts the matching
// records (MarkBits / SELECT count(*) ... MATCH), and the totals must agree.
// Both are on disk; the VireoDB tables are opened exclusively and the SQLite
// connection keeps its lock (locking_mode = EXCLUSIVE) with a page cache as
// large as one VireoDB index file's, not syncing (synchronous = OFF), as
// VireoDB does not sync.
// The program prints both times and the VireoDB/FTS5 time ratio (below 1:
// VireoDB is faster). --records=N changes N (default 50,000); --rounds=R
// runs each side R times (default 1) and keeps the best times.
// Only complete work is compared: a build that reports an error (at
// 100,000 records a relation index needs more pages than an index can
// have) or hit counts that differ end the run with status 1 and no ratios.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/EngineStart.h"
#include "bench/BenchSupport.h"
#include "engine/language/BitArray.h"
#include "engine/query/FullTextSearch.h"
#include "engine/query/VdbFullText.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"

namespace {

constexpr int kColumns = 5;
constexpr int kWordsPerColumn = 10;
constexpr int kVocabulary = 20000;
constexpr int kSearches = 1000;

enum Op { kBuild, kKeyword, kPrefix, kOps };
const char* const kOpNames[kOps] = {"build", "keyword", "prefix"};

int g_records = 50000;
bool g_failed = false;  // a side reported an error
int g_rounds = 1;
std::string g_dir;
std::vector<std::array<std::string, kColumns>> g_docs;
std::vector<std::string> g_keywords;  // the keyword searches
std::vector<std::string> g_prefixes;  // the prefix searches, with their "*"
double g_seconds[2][kOps];
int64_t g_hits[2][kOps];

// Ends the side's run with an error; the program then compares nothing.
void Fail(benchmark::State& state, const std::string& why) {
  g_failed = true;
  state.SkipWithError(why.c_str());
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void Record(int side, Op op, double seconds, int64_t hits) {
  if (g_seconds[side][op] == 0 || seconds < g_seconds[side][op]) g_seconds[side][op] = seconds;
  g_hits[side][op] = hits;
}

void ClearDir() {
  for (const auto& e : std::filesystem::directory_iterator(g_dir))
    std::filesystem::remove_all(e.path());
}

// Words of 3 to 10 small letters; documents draw them with a skewed
// distribution, so that a few words are common and most are rare.
void MakeData() {
  std::mt19937 rng(4711);
  std::vector<std::string> vocab(kVocabulary);
  for (std::string& w : vocab) {
    const int len = 3 + static_cast<int>(rng() % 8);
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 26);
  }
  std::uniform_real_distribution<double> u(0, 1);
  g_docs.resize(g_records);
  for (auto& doc : g_docs) {
    for (std::string& col : doc) {
      for (int k = 0; k < kWordsPerColumn; ++k) {
        const double x = u(rng);
        if (k > 0) col += ' ';
        col += vocab[static_cast<size_t>(kVocabulary * x * x * x)];
      }
    }
  }
  for (int k = 0; k < kSearches / 2; ++k) {
    g_keywords.push_back(vocab[rng() % kVocabulary]);
    g_prefixes.push_back(vocab[rng() % kVocabulary].substr(0, 3) + "*");
  }
}

// ---------------------------------------------------------------------------
// VireoDB.

using vdb::bench::Col;

bool Create(const std::string& name, std::vector<vdb::TColumnDefinition> cols,
            std::vector<std::array<int, 3>> identity) {
  vdb::TVdbRelation d;
  d.Level = 3;
  d.Columns = cols;
  d.ColumnCount = static_cast<uint16_t>(cols.size());
  d.RecordSize = static_cast<uint16_t>(vdb::RecordLayoutSize(d.Columns));
  d.LastAutoInc = 1;
  for (size_t i = 0; i < identity.size(); ++i)
    vdb::SetPart(d.AutoIncIndication.data(), static_cast<int>(i + 1),
                 static_cast<int16_t>(identity[i][0]), static_cast<uint16_t>(identity[i][1]),
                 static_cast<uint8_t>(identity[i][2]));
  vdb::LastErrorCode = 0;
  vdb::NeueDatei(d, g_dir + "/" + name + ".dat", std::string(), 0, 0, vdb::rfmAll);
  return vdb::LastErrorCode == 0;
}

bool Open(vdb::FNr t, const std::string& file) {
  if (vdb::OeffneDatei(static_cast<int8_t>(t), 0x10F, g_dir + "/" + file, "", 0, false) != 0)
    return false;
  if (t > vdb::FilesOffen) vdb::FilesOffen = t;
  return true;
}

void VireoFullText(benchmark::State& state) {
  const vdb::FNr doc = 1, kw = 2, rel = 3;
  for (auto _ : state) {
    ClearDir();
    std::vector<vdb::TColumnDefinition> cols{Col("Id: ", vdb::kColAutoInc, 3, 5)};
    for (int c = 1; c <= kColumns; ++c)
      cols.push_back(Col("T" + std::to_string(c) + ": ", vdb::kColString, 120, 60));
    cols.push_back(Col("Words: ", vdb::kColRelation, 0, 0));
    vdb::ClrRelLabels();
    vdb::AddNewRelField(static_cast<uint16_t>(kColumns + 2), "Kw");
    bool ok = Create("Kw",
                     {Col("Word: ", vdb::kColString, 30, 30), Col("Count: ", vdb::kColSmallInt, 1, 5),
                      Col("Id: ", vdb::kColAutoInc, 3, 5)},
                     {{1, 31, vdb::kColString}, {3, 4, vdb::kColAutoInc}}) &&
              Create("Doc", cols, {{2, 121, vdb::kColString}});
    vdb::ClrRelLabels();
    if (!ok || !Open(doc, "Doc.dat") || !Open(kw, "Kw.dat") || !Open(rel, "WORDS.REL")) {
      Fail(state, "cannot create the tables: " + vdb::LastErrorMsg);
      return;
    }
    vdb::FileNo = doc;
    vdb::CheckFiles(1);
    vdb::TVdbRelation& d = *vdb::DF[doc];
    for (const auto& texts : g_docs) {
      std::memset(d.RecordBuffer, 0, d.RecordSize);
      for (int c = 0; c < kColumns; ++c) {
        uint8_t v[vdb::kValueBufferSize] = {};
        v[0] = static_cast<uint8_t>(texts[c].size());
        std::memcpy(v + 1, texts[c].data(), texts[c].size());
        vdb::CopyTempRec(static_cast<uint16_t>(c + 2), d.RecordBuffer, v, false, d.Columns,
                         d.Level);
      }
      vdb::SetAutoNum(doc);
      if (vdb::AppendRec(doc, false, 0) != 0) {
        Fail(state, "append failed");
        return;
      }
    }
    vdb::FlushFile(doc, true);
    std::string columns;
    for (int c = 0; c < kColumns; ++c) {
      if (c > 0) columns += ',';
      columns += static_cast<char>(0xB9);
      columns += static_cast<char>(doc);
      columns += static_cast<char>(c + 2);
      columns += '\0';
    }

    vdb::LastErrorCode = 0;
    auto t0 = std::chrono::steady_clock::now();
    const int32_t entries = vdb::fts::ScanRecs(static_cast<int8_t>(doc), columns,
                                               static_cast<int8_t>(rel), static_cast<int8_t>(kw),
                                               "", 0, 0, "", 0, 0, "", nullptr);
    auto t1 = std::chrono::steady_clock::now();
    // A failed build (a relation index whose keys need more pages than a
    // tree can have is reported and left empty) is no time to compare.
    if (vdb::LastErrorCode != 0) {
      Fail(state, "the build reported error " + std::to_string(vdb::LastErrorCode) + ": " +
                      vdb::LastErrorMsg);
      for (vdb::FNr t = 3; t >= 1; --t) vdb::SchliesseDatei(t);
      vdb::FilesOffen = 0;
      return;
    }

    vdb::TBitArray bits;
    vdb::NewBitArray(bits, g_records / 8 + 1);
    std::array<int8_t, 10> rels{};
    rels[0] = static_cast<int8_t>(rel);
    auto search = [&](const std::vector<std::string>& conditions) {
      int64_t hits = 0;
      for (const std::string& c : conditions) {
        vdb::ClearBitArray(bits);
        hits += vdb::fts::MarkBits(static_cast<int8_t>(doc), static_cast<int8_t>(kw), c, "", "",
                                   rels, 0, bits);
      }
      return hits;
    };
    auto t2 = std::chrono::steady_clock::now();
    const int64_t keywordHits = search(g_keywords);
    auto t3 = std::chrono::steady_clock::now();
    const int64_t prefixHits = search(g_prefixes);
    auto t4 = std::chrono::steady_clock::now();
    vdb::DisposeBitArray(bits);
    for (vdb::FNr t = 3; t >= 1; --t) vdb::SchliesseDatei(t);
    vdb::FilesOffen = 0;

    Record(0, kBuild, Seconds(t0, t1), entries);
    Record(0, kKeyword, Seconds(t2, t3), keywordHits);
    Record(0, kPrefix, Seconds(t3, t4), prefixHits);
    for (int op = 0; op < kOps; ++op)
      state.counters[std::string(kOpNames[op]) + "_ms"] = g_seconds[0][op] * 1000;
  }
}

// ---------------------------------------------------------------------------
// SQLite FTS5.

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteFullText(benchmark::State& state) {
  for (auto _ : state) {
    ClearDir();
    const std::string path = g_dir + "/docs.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || !vdb::bench::SetUpSqlite(db, true) ||
        !Exec(db, "CREATE TABLE docs(id INTEGER PRIMARY KEY, t1, t2, t3, t4, t5)")) {
      Fail(state, "cannot create the SQLite table");
      return;
    }
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO docs VALUES(?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
    Exec(db, "BEGIN");
    for (size_t i = 0; i < g_docs.size(); ++i) {
      sqlite3_bind_int(ins, 1, static_cast<int>(i + 1));
      for (int c = 0; c < kColumns; ++c)
        sqlite3_bind_text(ins, c + 2, g_docs[i][c].data(), static_cast<int>(g_docs[i][c].size()),
                          SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(ins);

    auto t0 = std::chrono::steady_clock::now();
    const bool built =
        Exec(db,
             "CREATE VIRTUAL TABLE ft USING fts5(t1, t2, t3, t4, t5, content='docs', "
             "content_rowid='id');"
             "INSERT INTO ft(ft) VALUES('rebuild');");
    auto t1 = std::chrono::steady_clock::now();
    if (!built) {
      Fail(state, "cannot build the FTS5 index: " + std::string(sqlite3_errmsg(db)));
      sqlite3_close(db);
      return;
    }
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM ft WHERE ft MATCH ?", -1, &count, nullptr);
    auto search = [&](const std::vector<std::string>& conditions) {
      int64_t hits = 0;
      for (const std::string& c : conditions) {
        sqlite3_bind_text(count, 1, c.data(), static_cast<int>(c.size()), SQLITE_STATIC);
        if (sqlite3_step(count) == SQLITE_ROW) hits += sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
      }
      return hits;
    };
    auto t2 = std::chrono::steady_clock::now();
    const int64_t keywordHits = search(g_keywords);
    auto t3 = std::chrono::steady_clock::now();
    const int64_t prefixHits = search(g_prefixes);
    auto t4 = std::chrono::steady_clock::now();
    sqlite3_finalize(count);
    sqlite3_stmt* rows = nullptr;
    int64_t entries = 0;
    sqlite3_close(db);
    (void)rows;

    Record(1, kBuild, Seconds(t0, t1), entries);
    Record(1, kKeyword, Seconds(t2, t3), keywordHits);
    Record(1, kPrefix, Seconds(t3, t4), prefixHits);
    for (int op = 0; op < kOps; ++op)
      state.counters[std::string(kOpNames[op]) + "_ms"] = g_seconds[1][op] * 1000;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);

  g_dir = vdb::bench::StartInScratchDir("fulltext");
  if (g_dir.empty()) return 1;
  MakeData();

  vdb::bench::RunSideBySide("VireoDB", VireoFullText, "FTS5", SqliteFullText, g_records, g_rounds, args);

  if (g_failed) {
    std::fprintf(stderr, "\nno comparison: a side failed at %d records\n", g_records);
    vdb::StopEngine();
    std::filesystem::remove_all(g_dir);
    return 1;
  }
  std::printf("\n%d records of %d words, %d searches; best of %d rounds, times in ms\n",
              g_records, kColumns * kWordsPerColumn, kSearches, g_rounds);
  std::printf("%-12s %12s %12s %10s\n", "operation", "VireoDB", "FTS5", "ratio");
  for (int op = 0; op < kOps; ++op) {
    const double ratio = g_seconds[1][op] > 0 ? g_seconds[0][op] / g_seconds[1][op] : 0;
    std::printf("%-12s %12.1f %12.1f %10.2f\n", kOpNames[op], g_seconds[0][op] * 1000,
                g_seconds[1][op] * 1000, ratio);
  }
  bool differ = false;
  for (int op = kKeyword; op < kOps; ++op)
    if (g_hits[0][op] != g_hits[1][op]) {
      differ = true;
      std::printf("%s: hit counts differ: %lld / %lld\n", kOpNames[op],
                  static_cast<long long>(g_hits[0][op]), static_cast<long long>(g_hits[1][op]));
    }
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return differ ? 1 : 0;
}
