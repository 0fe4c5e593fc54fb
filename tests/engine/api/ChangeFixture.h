// The setting of the tests of changes that span several files: a template
// folder with the table t.dat (the noted people: record ids over Name,
// memos, the indexes BYNAME and BYNUM, kRows records), t's records as
// the dBase file d.dbf, and beside them another table x.dat and a file
// keep.txt that no change of t may touch; each case works on a fresh copy.
// The calls (ChangeCalls.h) run in tests/helpers/vdb_change_helper as a
// child process that a case kills or pauses at one of their file changes.
//
// A folder's view tells, table name by table name (t, u, c, v: what the
// calls may leave), whether the table is there and, opened as a further
// station, what it holds (records, memos, columns, index names, its
// indexes and memo chains checked), and what the neighbours hold. Every
// case must end in the view of the folder before its call or after it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/api/ChangeCalls.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {

// One call under test: its word (ChangeCalls.h), its arguments (file names
// relative to the case's folder for those that are paths) and the table a
// second process opens while the call is paused.
struct TChangeCase {
  const char* What;
  std::string Call;
  std::vector<std::string> Files;  // each a file of the folder
  std::string Rest;                // further arguments, as they stand
  std::string Peek;                // a file of the folder
};

// The calls that change the files of the table t as a whole: its rename,
// deletion and restructuring.
inline std::vector<TChangeCase> WholeTableCases() {
  return {
      {"rename", "rename", {"t.dat", "u.dat"}, "", "t.dat"},
      {"deletion", "delete", {"t.dat"}, "", "t.dat"},
      {"restructuring", "restructure", {"t.dat"}, "", "t.dat"},
  };
}

// The calls that make or remove files beside what stands: a new table (a
// structure copy, a dBase conversion), an index of t made or deleted.
inline std::vector<TChangeCase> CreationCases() {
  return {
      {"structure copy", "copy", {"t.dat", "c.dat"}, "", "c.dat"},
      {"dBase conversion", "convert", {"d.dbf", "v.dat"}, "", "v.dat"},
      {"index creation", "index", {"t.dat"}, "BYNN Name, Num", "t.dat"},
      {"index deletion", "delindex", {"t.dat"}, "BYNUM.ind", "t.dat"},
  };
}

// The calls of every change of several files on the template's tables.
inline std::vector<TChangeCase> ChangeCases() {
  std::vector<TChangeCase> cases = WholeTableCases();
  for (TChangeCase& c : CreationCases()) cases.push_back(std::move(c));
  return cases;
}

// The points 1..n of a sweep: every one with VDB_CRASH_ALL_CUTS set, else
// about `sample` spread over them, the first and the last among them.
inline std::vector<long> ChangePoints(long n, long sample) {
  std::vector<long> points;
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  const long stride = all ? 1 : std::max<long>(1, n / sample);
  for (long k = 1; k <= n; k += stride) points.push_back(k);
  if (!points.empty() && points.back() != n) points.push_back(n);
  return points;
}

class ChangeTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    UseStation(dir_.Path() + "/priv0", 1);
    const std::string tmpl = Folder("template");
    std::filesystem::create_directories(tmpl);
    ASSERT_EQ(CreateNotedPeople(tmpl + "/t.dat", kRows), "");
    // x: the people table with three records and its own index.
    std::vector<TFieldSpec> specs = PeopleSpecs();
    const std::string x = tmpl + "/x.dat";
    ASSERT_EQ(VdbRltnCreate(x.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0), 0) << LastErrorMsg;
    const int16_t r = VdbRltnOpen(x.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    for (const char* name : {"Ann", "Bo", "Cy"})
      ASSERT_EQ(AddRow(static_cast<FNr>(r), {"", name, "7", std::string(name) + "'s memo"}), 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "XNAME", "Name", false, nullptr), 0);
    VdbRltnCloseAll();
    ASSERT_EQ(VdbConvertToDBase((tmpl + "/t.dat").c_str(), (tmpl + "/d.dbf").c_str(), nullptr), 0)
        << LastErrorMsg;
    std::ofstream(tmpl + "/keep.txt") << "not a table's";
  }
  void TearDown() override {
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  static constexpr int kRows = 30;

  std::string Folder(const std::string& name) const { return dir_.Path() + "/" + name; }
  // A fresh copy of the template as folder name; its path.
  std::string Fresh(const std::string& name) {
    const std::string to = Folder(name);
    std::filesystem::remove_all(to);
    std::filesystem::copy(Folder("template"), to, std::filesystem::copy_options::recursive);
    return to;
  }

  // The helper's command line for the case in folder (after "cut N ").
  static std::string Command(const TChangeCase& c, const std::string& folder) {
    std::string line = c.Call;
    for (const std::string& f : c.Files) line += " " + folder + "/" + f;
    if (!c.Rest.empty()) line += " " + c.Rest;
    return line;
  }
  // Runs the case's call in this process, on folder.
  static int16_t RunHere(const TChangeCase& c, const std::string& folder) {
    std::istringstream rest(c.Rest);
    std::string b, d;
    rest >> b;
    std::getline(rest >> std::ws, d);
    const std::string a = folder + "/" + c.Files[0];
    return RunChangeCall(c.Call, a, c.Files.size() > 1 ? folder + "/" + c.Files[1] : b,
                         c.Files.size() > 1 ? b : d);
  }

  // The helper program as a child process, initialised.
  std::unique_ptr<ChildProcess> Helper(const std::string& priv) {
    auto child = std::make_unique<ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_change_helper", std::vector<std::string>{},
        std::chrono::seconds(60), ChildProcess::OnClose::KillIfStuck);
    EXPECT_EQ(child->Ask("init 0.01 " + Folder(priv)), "ok");
    return child;
  }

  // What the folder holds: see the file's head. backwards: the names are
  // opened in the other order (an opening may finish a change of either).
  std::string View(const std::string& folder, bool backwards = false) {
    std::vector<std::string> names = {"t", "u", "c", "v"};
    if (backwards) std::reverse(names.begin(), names.end());
    // Each name opened first, in that order: an opening finishes or drops
    // what a change left of the table under that name.
    for (const std::string& n : names) {
      (void)VdbRltnOpen((folder + "/" + n + ".dat").c_str(), "", 0, 0x0F);
      VdbRltnCloseAll();
    }
    std::vector<std::pair<std::string, std::string>> parts;
    for (const std::string& n : names) {
      const std::string data = folder + "/" + n + ".dat";
      std::string part = "-";
      if (FileExists(data)) {
        std::string state;
        const std::string problem = CheckTableFile(data, &state, true);
        part = problem.empty() ? state : "damaged: " + problem;
        // A user index it names has its file (one whose file is gone finds
        // nothing).
        std::istringstream names(state.substr(state.rfind('|') + 1));
        for (std::string index; std::getline(names, index, ',');)
          if (index.ends_with(".ind") && !FileExists(folder + "/" + index))
            part += " (no file for " + index + ")";
      }
      parts.emplace_back(n, part);
    }
    std::sort(parts.begin(), parts.end());
    std::string view;
    for (const auto& [n, part] : parts) {
      view += n + ": " + part + "\n";
      // No file of a table that is not there (the lock layer's files of a
      // station killed meanwhile aside).
      if (part == "-")
        for (const std::string& f : FilesOf(folder, n + "."))
          if (!f.ends_with(".net") && !f.ends_with(".mov")) view += "  stray " + f + "\n";
    }
    std::string x;
    const std::string problem = CheckTableFile(folder + "/x.dat", &x, true);
    view += "x: " + (problem.empty() ? x : "damaged: " + problem) + "\n";
    std::ifstream keep(folder + "/keep.txt");
    view += "keep: " + std::string(std::istreambuf_iterator<char>(keep), {}) + "\n";
    return view;
  }

  // Goes on after a change of folder was cut: the same call made again (its
  // answer into *answer), then a table made and deleted under every name of
  // the call that holds none, and an index deleted made again. The view after the call made again, or what
  // is wrong: a name that cannot be made or deleted, or any name under "~"
  // left (a marker, its aside, a staged file or directory): each change
  // made since takes what the engine itself left.
  std::string GoOn(const TChangeCase& c, const std::string& folder, int16_t* answer = nullptr) {
    const int16_t again = RunHere(c, folder);
    if (answer != nullptr) *answer = again;
    const std::string view = View(folder);
    for (const std::string& f : c.Files) {
      const std::string path = folder + "/" + f;
      if (!f.ends_with(".dat") || FileExists(path)) continue;
      std::vector<TFieldSpec> specs = PeopleSpecs();
      if (VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0) != 0)
        return "cannot make " + f + ": " + LastErrorMsg;
      if (VdbDeleteDatFile(path.c_str(), "", 0) != 0)
        return "cannot delete the new " + f + ": " + LastErrorMsg;
    }
    if (c.Call == "delindex") {
      // The index name the deletion freed takes a new index (the template's
      // BYNUM is over Num).
      const std::string path = folder + "/" + c.Files[0];
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      if (r <= 0) return "cannot open " + c.Files[0] + ": " + LastErrorMsg;
      const int16_t made = VdbRltnCreateIndex(static_cast<int8_t>(r), c.Rest.c_str(), "Num", false, nullptr);
      VdbRltnCloseAll();
      if (made != 0)
        return "cannot make the index " + c.Rest + " again (" + std::to_string(made) + "): " + LastErrorMsg;
    }
    std::string left;
    for (const std::string& n : FilesOf(folder, "~")) left += n + " ";
    return left.empty() ? view : "left: " + left;
  }

  // The view of a fresh folder after the case's call made twice.
  std::string Twice(const TChangeCase& c) {
    const std::string folder = Fresh("twice-" + c.Call);
    EXPECT_EQ(RunHere(c, folder), 0) << LastErrorMsg;
    (void)RunHere(c, folder);
    return View(folder);
  }

  // The names in folder that start with prefix, sorted.
  static std::vector<std::string> FilesOf(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(prefix, 0) == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The markers and staging directories left in folder once its tables were
  // opened: the names that start with "~", but for what a change killed
  // before its commit leaves for the next change of the table to write
  // over (a marker's aside, an index's staging file) and, with builds, a
  // staging directory (the next build of the table removes it).
  static std::string Markers(const std::string& folder, bool builds = false) {
    std::string left;
    for (const std::string& n : FilesOf(folder, "~"))
      if (!n.ends_with(".swp.tmp") && !n.ends_with(".ind") && !(builds && n.ends_with(".new")))
        left += n + " ";
    return left;
  }
};

}  // namespace vdb::test
