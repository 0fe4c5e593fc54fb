// The built program under a real X server, as a user meets it: the test
// starts Xvfb on a display it picks itself (no TCP), starts VireoDBViewer
// on a sample table, reads the window title with xdotool, saves a picture
// of the screen, closes the program through the menu's mnemonic keys
// (Alt+D, then X for "E&xit") and reads the settings file the program wrote
// beside itself. The program runs as a link in the test's directory, so
// that its settings file lands there. Skipped without Xvfb or xdotool.
#include <QImage>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tests/common/ChildProcess.h"
#include "tests/common/TestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/ViewerSettings.h"

namespace vdb::test {
namespace {

// The full path of `program` on PATH; empty when it is not there.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(pos, end - pos) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return "";
}

// Runs a shell command and gives its output with the last line end cut.
std::string Shell(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Sets an environment variable for the test's lifetime (the children
// inherit it); the old value comes back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The screen of an Xvfb started with -fbdir: an XWD file of 32-bit pixels
// (a header of big-endian 32-bit fields, the window name, the colour map,
// then the rows). A null image when it cannot be read.
QImage ReadScreen(const std::string& xwdFile) {
  const std::vector<uint8_t> b = ReadAll(xwdFile);
  auto field = [&](size_t i) -> uint32_t {
    const size_t o = i * 4;
    if (o + 4 > b.size()) return 0;
    return uint32_t{b[o]} << 24 | uint32_t{b[o + 1]} << 16 | uint32_t{b[o + 2]} << 8 | b[o + 3];
  };
  const uint32_t headerSize = field(0), width = field(4), height = field(5);
  const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
  const size_t start = size_t{headerSize} + size_t{colours} * 12;
  if (bitsPerPixel != 32 || width == 0 || b.size() < start + size_t{bytesPerLine} * height)
    return QImage();
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &b[start + size_t{y} * bytesPerLine + size_t{x} * 4];
      image.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(p[2], p[1], p[0]));
    }
  return image;
}

// The program on a sample table under an Xvfb of its own: the server, the
// program and its window, and the xdotool command prefix.
class ViewerProgramTest : public ViewerTest {
 protected:
  // Starts both; false (the test skips) without Xvfb or xdotool.
  bool Start(const std::string& table) {
    const std::string xvfb = OnPath("Xvfb"), xdotool = OnPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) return false;
    // The program as a link (a copy where links cannot be made) beside its
    // settings file-to-be.
    const std::string program = dir.File("VireoDBViewer");
    std::error_code ec;
    std::filesystem::create_hard_link(VDB_VIEWER_PROGRAM, program, ec);
    if (ec) std::filesystem::copy_file(VDB_VIEWER_PROGRAM, program, ec);
    EXPECT_FALSE(ec) << ec.message();

    // Xvfb picks a free display and tells its number.
    std::filesystem::create_directory(dir.File("fb"));
    server = std::make_unique<ChildProcess>(
        xvfb,
        std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-fbdir", dir.File("fb"),
                                 "-screen", "0", "1024x700x24"},
        std::chrono::seconds(20), ChildProcess::OnClose::KillIfStuck);
    const std::string number = server->Recv();
    EXPECT_FALSE(number.empty());
    EXPECT_NE(number.find_first_not_of("0123456789"), 0u) << number;
    display = ":" + number;
    x = "DISPLAY=" + display + " " + xdotool + " ";

    platform = std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "xcb");
    displayVar = std::make_unique<ScopedEnv>("DISPLAY", display);
    // Qt's and the X libraries' caches live until the process ends.
    asan = std::make_unique<ScopedEnv>("ASAN_OPTIONS", "detect_leaks=0");
    viewer = std::make_unique<ChildProcess>(program, std::vector<std::string>{table},
                                            std::chrono::seconds(30),
                                            ChildProcess::OnClose::KillIfStuck);
    // xdotool waits for the window itself (--sync), at most 30 seconds.
    window = Shell("DISPLAY=" + display + " timeout 30 " + xdotool + " search --sync --name '^" +
                   title + "$' 2>/dev/null");
    EXPECT_FALSE(window.empty()) << "no window titled " << title;
    window = window.substr(0, window.find('\n'));
    return true;
  }

  // The program window's status bar as the screen shows it now: the last
  // rows of pixels of the window.
  QImage StatusBar() {
    const std::string geometry = Shell(x + "getwindowgeometry " + window);
    int left = 0, top = 0, width = 0, height = 0;
    const size_t at = geometry.find("Position: ");
    const size_t size = geometry.find("Geometry: ");
    if (at == std::string::npos || size == std::string::npos ||
        std::sscanf(geometry.c_str() + at, "Position: %d,%d", &left, &top) != 2 ||
        std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height) != 2)
      return QImage();
    const QImage screen = ReadScreen(dir.File("fb") + "/Xvfb_screen0");
    return screen.isNull() ? screen : screen.copy(left, top + height - 20, width, 20);
  }

  // Alt+D opens "&DataSet", X runs "E&xit"; the program's exit status, -1
  // when it has not ended within 30 seconds (then it is killed).
  int Exit() {
    Shell(x + "windowfocus --sync " + window);
    Shell(x + "key --delay 80 alt+d x");
    const std::string output = viewer->RecvAll();
    const std::string timeout = "timeout";
    int status = -1;
    if (output.size() >= timeout.size() &&
        output.compare(output.size() - timeout.size(), timeout.size(), timeout) == 0)
      viewer->Kill();
    else
      status = viewer->Wait();
    server->Kill();
    return status;
  }

  // The visible window titled exactly `name` (waited for, at most 30
  // seconds); empty when there is none.
  std::string VisibleWindow(const std::string& name) {
    return Shell("DISPLAY=" + display + " timeout 30 " + OnPath("xdotool") +
                 " search --sync --onlyvisible --name '^" + name + "$' 2>/dev/null");
  }

  // Saves the screen as <VDB_SCREENSHOT_DIR>/<name>.png.
  void SaveScreen(const std::string& name) {
    const QImage screen = ReadScreen(dir.File("fb") + "/Xvfb_screen0");
    const std::string shots = VDB_SCREENSHOT_DIR;
    std::error_code ec;
    std::filesystem::create_directories(shots, ec);
    if (!screen.isNull()) screen.save(QString::fromStdString(shots + "/" + name + ".png"), "PNG");
  }

  const std::string title = "VireoDB Viewer - People.dat";
  std::unique_ptr<ChildProcess> server;
  std::unique_ptr<ChildProcess> viewer;
  std::unique_ptr<ScopedEnv> platform, displayVar, asan;
  std::string display, x, window;
};

TEST_F(ViewerProgramTest, StartsOnATableAndClosesThroughTheMenuKeys) {
  const std::string table = SampleTable(3);
  if (!Start(table)) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(Shell(x + "getwindowname " + window), title);

  // A picture of the screen once the window is painted: the grid shows the
  // records (more than a handful of colours down the window) and two reads
  // in a row agree.
  QImage screen;
  EXPECT_TRUE(Eventually([&] {
    QImage previous = screen;
    screen = ReadScreen(dir.File("fb") + "/Xvfb_screen0");
    if (screen.isNull() || screen != previous) return false;
    int distinct = 0;
    for (int y = 0; y < screen.height() && distinct < 8; y += 7)
      if (screen.pixel(screen.width() / 3, y) != screen.pixel(0, 0)) ++distinct;
    return distinct >= 8;
  }, std::chrono::seconds(60)));
  const std::string shots = VDB_SCREENSHOT_DIR;
  std::error_code ec;
  std::filesystem::create_directories(shots, ec);
  if (!screen.isNull())
    screen.save(QString::fromStdString(shots + "/viewer_program_xvfb.png"), "PNG");

  EXPECT_EQ(Exit(), 0);
  const ViewerSettings saved = ReadViewerSettings(dir.File("VireoDBViewer.ini"));
  EXPECT_EQ(saved.recentTables, std::vector<std::string>{table});
  EXPECT_EQ(saved.refreshSeconds, 5);
  const std::vector<uint8_t> bytes = ReadAll(dir.File("VireoDBViewer.ini"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "[TableRefresh]\nSeconds=5\n\n[Recent Tables]\nItem1=" + table + "\n");
}

// Keys as a user types them, focus and default buttons as the window system
// has them: a search text Locate would not find, then a filter and Enter in
// the filter box. No Locate runs (its "not found" box would be modal and
// keep the menu keys from ending the program).
TEST_F(ViewerProgramTest, EnterInTheFilterBoxRunsNoButton) {
  if (!Start(SampleTable(3))) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  Shell(x + "windowfocus --sync " + window);
  // The filter box has the focus; two steps back is the search box.
  Shell(x + "key --delay 80 shift+Tab shift+Tab");
  Shell(x + "type --delay 40 zzz");
  Shell(x + "key --delay 80 Tab Tab");
  Shell(x + "type --delay 40 'Num > 2'");
  Shell(x + "key Return");
  EXPECT_EQ(Exit(), 0);
}

// "Delete record?" as the window system shows it: the navigator's delete
// button pressed from the keyboard, then Enter answers the question's preset
// button, Cancel; the record stays.
TEST_F(ViewerProgramTest, EnterInTheDeleteQuestionKeepsTheRecord) {
  const std::string table = SampleTable(3);
  if (!Start(table)) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  Shell(x + "windowfocus --sync " + window);
  // From the filter box back: Locate, the search box, the field and sort
  // boxes, then the navigator's enabled buttons from the right: Refresh,
  // Edit, "-".
  Shell(x + "key --delay 80 shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab");
  Shell(x + "key --delay 80 space");
  // The question box carries the program's title alone; Enter answers it.
  const std::string box = VisibleWindow("VireoDB Viewer");
  EXPECT_FALSE(box.empty()) << "no question box";
  SaveScreen("viewer_program_delete_question");
  Shell(x + "key --delay 80 Return");
  EXPECT_EQ(Exit(), 0);
  const int16_t rltn = VdbRltnOpen(table.c_str(), "", 0, 0x0F);
  ASSERT_GT(rltn, 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(rltn));
  int records = 0;
  for (int32_t r = VdbTableFirst(h); r > 0; r = VdbTableMoveBy(h, 1)) ++records;
  VdbTableDelete(h);
  VdbRltnClose(static_cast<int8_t>(rltn));
  EXPECT_EQ(records, 3);
}

// The values of `column` in the table at `path`, in record order, each
// followed by ",".
std::string ValuesOf(const std::string& path, const char* column) {
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  EXPECT_GT(rltn, 0);
  if (rltn <= 0) return "";
  const int8_t h = VdbTableCreate(static_cast<int8_t>(rltn));
  std::string nums;
  for (int32_t r = VdbTableFirst(h); r > 0; r = VdbTableMoveBy(h, 1)) {
    char value[64] = "";
    VdbTableGetStr(h, column, value, sizeof value - 1);
    nums += std::string(value) + ",";
  }
  VdbTableDelete(h);
  VdbRltnClose(static_cast<int8_t>(rltn));
  return nums;
}

// An UPDATE typed into the SQL dialog and run by Enter in its directory
// box: the box says it ran and how many records it changed; Enter closes
// the box, and Enter again in the dialog that comes back (its preset
// button) runs nothing: the window shows the table, each record changed
// once.
TEST_F(ViewerProgramTest, EnterAfterAnUpdateDoesNotRunItAgain) {
  const std::string table = SampleTable(3);
  if (!Start(table)) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  Shell(x + "windowfocus --sync " + window);
  // DataSet, New, Query...
  Shell(x + "key --delay 100 alt+d Right q");
  const std::string dialog = VisibleWindow("SQL Query");
  ASSERT_FALSE(dialog.empty()) << "no SQL dialog";
  Shell(x + "windowfocus --sync " + dialog);
  // The directory box has the focus; the statement's text is next.
  Shell(x + "key --delay 80 ctrl+a");
  Shell(x + "type --delay 20 '" + dir.Path() + "'");
  Shell(x + "key --delay 80 Tab ctrl+a");
  Shell(x + "type --delay 20 'UPDATE People SET Num = Num + 10 WHERE Num >= 2'");
  Shell(x + "key --delay 80 shift+Tab Return");
  EXPECT_FALSE(VisibleWindow("VireoDB Viewer").empty()) << "no box";
  SaveScreen("viewer_program_update_done");
  Shell(x + "key --delay 80 Return");
  EXPECT_FALSE(VisibleWindow("SQL Query").empty()) << "no SQL dialog again";
  SaveScreen("viewer_program_update_dialog_again");
  Shell(x + "key --delay 80 Return");
  // Cancelled: the table is shown again under its title.
  EXPECT_FALSE(VisibleWindow(title).empty());
  SaveScreen("viewer_program_update_table_again");
  EXPECT_EQ(Exit(), 0);
  EXPECT_EQ(ValuesOf(table, "Num"), "1,12,13,");
}

// Ctrl+End in the grid of a table longer than the window goes to its last
// record: what is typed there goes into that record; Ctrl+Home, which moves
// on, posts it.
TEST_F(ViewerProgramTest, CtrlEndGoesToTheLastRecord) {
  const std::string table = SampleTable(60);
  if (!Start(table)) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  Shell(x + "windowfocus --sync " + window);
  // From the filter box into the grid (record 1, column Id), right to Num.
  Shell(x + "key --delay 80 Tab Right Right ctrl+End");
  Shell(x + "type --delay 60 999");
  Shell(x + "key --delay 80 Return");
  SaveScreen("viewer_program_ctrl_end_typed");
  Shell(x + "key --delay 80 ctrl+Home");
  EXPECT_EQ(Exit(), 0);
  std::string expected;
  for (int num = 1; num < 60; ++num) expected += std::to_string(num) + ",";
  EXPECT_EQ(ValuesOf(table, "Num"), expected + "999,");
}

// Down out of a row whose typed value the field refuses (70000 in a small
// integer), and a click on another row, with the error box as the window
// system shows it: after the box the row stays current in edit state, so
// that what is typed next goes into the same record, and the next Down
// posts it there.
TEST_F(ViewerProgramTest, AMoveOutOfARowWithARefusedValueStaysOnTheRow) {
  const std::string table = SampleTable(4);
  if (!Start(table)) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  Shell(x + "windowfocus --sync " + window);
  // From the filter box into the grid (record 1, column Id), down to
  // record 2, right to Num; typing opens the cell's editor.
  Shell(x + "key --delay 80 Tab Down Right Right");
  Shell(x + "type --delay 60 70000");
  Shell(x + "key --delay 80 Down");
  EXPECT_FALSE(VisibleWindow("VireoDB Viewer").empty()) << "no error box";
  SaveScreen("viewer_program_refused_move_box");
  Shell(x + "key --delay 80 Return");
  EXPECT_FALSE(VisibleWindow(title).empty());
  SaveScreen("viewer_program_refused_move_stays");
  Shell(x + "windowfocus --sync " + window);
  Shell(x + "type --delay 60 22");
  Shell(x + "key --delay 80 Down");
  SaveScreen("viewer_program_refused_move_posted");
  // On record 3 now: 70000 again, then a click on record 4's name (the
  // grid's fourth row, below the tool rows of the window).
  Shell(x + "type --delay 60 70000");
  Shell(x + "mousemove --window " + window + " 213 186 click 1");
  EXPECT_FALSE(VisibleWindow("VireoDB Viewer").empty()) << "no error box";
  SaveScreen("viewer_program_refused_click_box");
  Shell(x + "key --delay 80 Return");
  EXPECT_FALSE(VisibleWindow(title).empty());
  SaveScreen("viewer_program_refused_click_stays");
  Shell(x + "windowfocus --sync " + window);
  Shell(x + "type --delay 60 33");
  Shell(x + "key --delay 80 Down");
  EXPECT_EQ(Exit(), 0);
  EXPECT_EQ(ValuesOf(table, "Num"), "1,22,33,4,");
}

// The refresh timer of the program (every second, from its settings file)
// while another process appends records: a cell being typed into keeps its
// text and its row, then the record in edit state keeps the edit; moving
// on posts it, and the appends show. The status bar, which each tick
// rewrites with the record count, tells when a tick took an append in.
TEST_F(ViewerProgramTest, TheRefreshTimerKeepsTheCellBeingTypedAndTheEdit) {
  const std::string table = SampleTable(10);
  {
    std::ofstream settings(SettingsFile());
    settings << "[TableRefresh]\nSeconds=1\n";
  }
  if (!Start(table)) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  ChildProcess other(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", {},
                     std::chrono::seconds(60), ChildProcess::OnClose::KillIfStuck);
  ASSERT_EQ(other.Ask("open " + table + " " + dir.File("other") + " 4242"), "ok");
  // Another process appends; true once a tick of the program took it in.
  auto appendAndWaitForATick = [&](const std::string& name, int num) {
    const QImage before = StatusBar();
    EXPECT_FALSE(before.isNull());
    EXPECT_EQ(other.Ask("append " + name + " " + std::to_string(num)), "ok 0");
    EXPECT_EQ(other.Ask("register").rfind("ok", 0), 0u);
    return Eventually([&] { return StatusBar() != before; }, std::chrono::seconds(30));
  };

  Shell(x + "windowfocus --sync " + window);
  // From the filter box into the grid (on record 1, column Id), down to
  // record 8, right to Name, and typing opens the cell's editor.
  Shell(x + "key --delay 80 Tab Down Down Down Down Down Down Down Right");
  Shell(x + "type --delay 60 'H-8'");
  EXPECT_TRUE(appendAndWaitForATick("Z11", 11));
  SaveScreen("viewer_program_refresh_cell_typed");
  // Enter writes the cell into the record: edit state.
  Shell(x + "key --delay 80 Return");
  EXPECT_TRUE(appendAndWaitForATick("Z12", 12));
  SaveScreen("viewer_program_refresh_row_edited");
  // Down moves on, which posts the edit.
  const QImage before = StatusBar();
  Shell(x + "key --delay 80 Down");
  EXPECT_TRUE(Eventually([&] { return StatusBar() != before; }, std::chrono::seconds(30)));
  SaveScreen("viewer_program_refresh_posted");
  other.Send("exit");
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(Exit(), 0);
  EXPECT_EQ(ValuesOf(table, "Name"), "P1,P2,P3,P4,P5,P6,P7,H-8,P9,P10,Z11,Z12,");
}

// A filter on a column named like a built-in function, qualified by its
// table, typed into the filter box and applied with Enter: no error box,
// and the grid shows the records it passes, so that typing into the grid's
// first row changes the first record that passes, not the table's first.
TEST_F(ViewerProgramTest, TheFilterBoxTakesAColumnQualifiedByItsTable) {
  const std::string table =
      CreateTable("People.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                                 Spec("Year", kColSmallInt)});
  AddRows(table, {"Name", "Year"}, {{"P1", "2025"}, {"P2", "2026"}, {"P3", "2024"}, {"P4", "2026"}});
  if (!Start(table)) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(window.empty());
  Shell(x + "windowfocus --sync " + window);
  // The filter box has the focus.
  Shell(x + "type --delay 40 'People.Year = 2026'");
  Shell(x + "key --delay 80 Return");
  SaveScreen("viewer_program_filter_qualified");
  // Past the Activate box into the grid (row 1, column Id), right to Name.
  Shell(x + "key --delay 80 Tab Tab Right");
  Shell(x + "type --delay 60 X");
  SaveScreen("viewer_program_filter_qualified_typed");
  Shell(x + "key --delay 80 Down");
  EXPECT_EQ(Exit(), 0);
  EXPECT_EQ(ValuesOf(table, "Name"), "P1,X,P3,P4,");
}

}  // namespace
}  // namespace vdb::test
