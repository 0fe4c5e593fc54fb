// The database component: connection rules, opening and closing table
// files, password handlers, the registry; and the database exception's
// message forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

// Each test gets components pointing at the temporary directory of VdbTablesTest; constructing one
// adds it to the registry, as the registry test counts, but nothing connects until Open.
class VdbDatabaseTest : public VdbTablesTest {
 protected:
  std::unique_ptr<TVdbDatabase> NewDatabase(const std::string& component, const std::string& name) {
    auto db = std::make_unique<TVdbDatabase>();
    db->SetName(component);
    db->SetDatabaseName(name);
    db->SetDirectory(dir.Path());
    return db;
  }
};

// The threshold sits exactly at 5100: 5100 passes and 5099 raises the old-version message. The
// linked engine reports 5300, above it, so a named database then connects.
TEST_F(VdbDatabaseTest, EngineVersionThreshold) {
  EXPECT_NO_THROW(CheckEngineVersion(5100));
  EXPECT_EQ(MessageOf([] { CheckEngineVersion(5099); }),
            "VireoDB Engine vdbeng51.dll is an old version.");
  EXPECT_EQ(VdbGetVersion(), 5300);
  auto db = NewDatabase("Db1", "Main");
  db->Open();
  EXPECT_TRUE(db->Connected());
}

// The default database exists without setup as registry entry 0 and opens with no database name,
// while any other component with an empty name is refused, naming the component, and stays
// disconnected.
TEST_F(VdbDatabaseTest, DefaultDatabaseNeedsNoName) {
  TVdbDatabase* def = DefaultDatabase();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(GetVdbDatabase(0), def);
  EXPECT_TRUE(def->IsDefaultDatabase());
  def->Open();
  EXPECT_TRUE(def->Connected());
  def->Close();

  auto db = NewDatabase("Db1", "");
  EXPECT_EQ(MessageOf([&] { db->Open(); }), "Db1: Database name missing.");
  EXPECT_FALSE(db->Connected());
}

TEST_F(VdbDatabaseTest, OnlyOneDatabaseConnectedAtATime) {
  auto first = NewDatabase("First", "Main");
  auto second = NewDatabase("Second", "Main");  // the same name changes nothing
  first->Open();
  // The refusal names the component being opened, not the one already connected, even though both
  // use "Main".
  EXPECT_EQ(MessageOf([&] { second->Open(); }),
            "Cannot open more than one VireoDB databases at the same time. Please close all "
            "databases and all data sets that use the default database before you open Second.");
  EXPECT_FALSE(second->Connected());
  // Closing the first frees the single connection, so the second may then connect.
  first->Close();
  second->Open();
  EXPECT_TRUE(second->Connected());
}

TEST_F(VdbDatabaseTest, StationIdIsKeptOverReconnects) {
  auto db = NewDatabase("Db1", "Main");
  // The station id is 0 until the first connection, set on opening, and reused on later opens
  // rather than drawn again.
  EXPECT_EQ(db->NetId(), 0);
  db->Open();
  const int32_t station = db->NetId();
  EXPECT_NE(station, 0);
  db->Close();
  db->Open();
  EXPECT_EQ(db->NetId(), station);
}

TEST_F(VdbDatabaseTest, PrivateDirectoryLongerThanTheEngineTakesIsRefused) {
  auto db = NewDatabase("Db1", "Main");
  // A leading '/' plus 127 characters makes 128, one over the limit, so opening fails before
  // connecting; the valid directory set next is created when the database opens.
  db->SetPrivateDir("/" + std::string(127, 'p'));
  EXPECT_EQ(MessageOf([&] { db->Open(); }),
            "Db1: The private directory is longer than 127 characters.");
  EXPECT_FALSE(db->Connected());
  db->SetPrivateDir(dir.File("private"));
  db->Open();
  EXPECT_TRUE(FileExists(dir.File("private")));
}

TEST_F(VdbDatabaseTest, PropertiesWhileConnected) {
  auto db = NewDatabase("Db1", "Main");
  db->Open();
  // Renaming while connected throws and keeps "Main", whereas SetExclusive and SetReadOnly below
  // disconnect instead of throwing.
  EXPECT_EQ(MessageOf([&] { db->SetDatabaseName("Other"); }),
            "Cannot change the database name when connected");
  EXPECT_EQ(db->DatabaseName(), "Main");
  db->SetExclusive(true);  // disconnects first
  EXPECT_FALSE(db->Connected());
  EXPECT_TRUE(db->Exclusive());
  db->Open();
  db->SetReadOnly(true);
  EXPECT_FALSE(db->Connected());
  // Execute raises "Method not implemented" whatever its arguments.
  EXPECT_EQ(MessageOf([&] { db->Execute("select * from x", nullptr); }), "Method not implemented");
}

TEST_F(VdbDatabaseTest, RegistryFindsNamesIgnoringCase) {
  // Other databases, the default among them, are already registered, so counts and indices are
  // taken relative to `before`.
  const int before = DatabaseCount();
  auto a = NewDatabase("A", "Sales");
  auto b = NewDatabase("B", "sales");
  EXPECT_EQ(DatabaseCount(), before + 2);
  // Both names match "SALES" ignoring case; a, registered first, is found first, and once a is
  // gone b is the match.
  EXPECT_EQ(FindVdbDatabase("SALES"), a.get());
  EXPECT_EQ(IndexOfDatabase("saLes"), before);
  EXPECT_EQ(FindVdbDatabase("nothing"), nullptr);
  EXPECT_EQ(IndexOfDatabase("nothing"), -1);
  EXPECT_EQ(GetVdbDatabase(-1), nullptr);
  EXPECT_EQ(GetVdbDatabase(DatabaseCount()), nullptr);
  a.reset();
  EXPECT_EQ(FindVdbDatabase("SALES"), b.get());
  EXPECT_EQ(DatabaseCount(), before + 1);
}

TEST_F(VdbDatabaseTest, CheckRelationOpenGivesTheOpenHandleAtOnce) {
  const std::string path = CreateTable("People.dat", PeopleSpecs(), "SECRET");
  auto db = NewDatabase("Db1", "Main");
  const int16_t h = db->CheckRelationOpen(path, "secret", 0, 0x10F);
  ASSERT_GT(h, 0);
  // Open already: password, key and mode do not matter.
  EXPECT_EQ(db->CheckRelationOpen(path, "wrong", 99, 0), h);
}

TEST_F(VdbDatabaseTest, PasswordHandlers) {
  const std::string path = CreateTable("People.dat", PeopleSpecs(), "SECRET");
  auto db = NewDatabase("Db1", "Main");
  // Nobody to ask.
  EXPECT_EQ(db->CheckRelationOpen(path, "wrong", 0, 0x10F), -12);

  // The handler answers in lower case on its second call.
  int calls = 0;
  db->OnPassword = [&](Component* sender, const std::string& table, std::string& password,
                       int32_t& key, bool& retry) {
    EXPECT_EQ(sender, db.get());
    EXPECT_EQ(table, path);
    EXPECT_EQ(password, "");  // emptied before each question
    EXPECT_EQ(key, 0);
    ++calls;
    password = calls == 1 ? "still wrong" : "secret";
    retry = true;
  };
  EXPECT_GT(db->CheckRelationOpen(path, "wrong", 7, 0x10F), 0);
  EXPECT_EQ(calls, 2);
  // Closing every relation makes the next CheckRelationOpen open the file again instead of
  // returning the open handle at once, which would skip the handlers.
  VdbRltnCloseAll();

  // A handler that does not ask again ends with -12; without OnPassword the
  // global handler is asked.
  db->OnPassword = [](Component*, const std::string&, std::string&, int32_t&, bool&) {};
  // retry stays false, so no second attempt is made.
  EXPECT_EQ(db->CheckRelationOpen(path, "", 0, 0x10F), -12);
  db->OnPassword = nullptr;
  int globalCalls = 0;
  SetGlobalOnPassword([&](Component*, const std::string&, std::string& password, int32_t&,
                          bool& retry) {
    ++globalCalls;
    password = "SECRET";
    retry = true;
  });
  // The global handler answers "SECRET" and opens at the first call, while the handler above
  // opened with "secret": the password check ignores case.
  EXPECT_GT(db->CheckRelationOpen(path, "", 0, 0x10F), 0);
  EXPECT_EQ(globalCalls, 1);
  // Cleared so later tests start with no global handler.
  SetGlobalOnPassword(nullptr);
}

TEST_F(VdbDatabaseTest, LinkedTablesAreOpenedTooAndTheirFailureIgnored) {
  CreateTable("Town.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20)});
  const std::string cust = CreateTable(
      "Cust.dat", {Spec("Name", kColString, 20), Spec("City", kColLink, 0, "Town"),
                   Spec("Home", kColLink, 0, "Missing")});
  auto db = NewDatabase("Db1", "Main");
  // Opening Cust also opens Town through its link, shown by Town's nonzero handle, while the link
  // to the missing table does not make the open fail.
  ASSERT_GT(db->CheckRelationOpen(cust, "", 0, 0x10F), 0);
  EXPECT_GT(VdbGetRltnHdl(dir.File("Town.dat").c_str()), 0);
}

TEST_F(VdbDatabaseTest, CheckRelationsCloseKeepsUsedAndRelationTables) {
  const std::string used = CreateTable("Used.dat", {Spec("Name", kColString, 10)});
  const std::string idle = CreateTable("Idle.dat", {Spec("Name", kColString, 10)});
  const std::string rel = CreateTable("Tags.REL", {Spec("A", kColLongInt), Spec("B", kColLongInt)});
  auto db = NewDatabase("Db1", "Main");
  const int16_t u = db->CheckRelationOpen(used, "", 0, 0x10F);
  const int16_t i = db->CheckRelationOpen(idle, "", 0, 0x10F);
  const int16_t r = db->CheckRelationOpen(rel, "", 0, 0x10F);
  ASSERT_GT(u, 0);
  ASSERT_GT(i, 0);
  ASSERT_GT(r, 0);
  // A cursor on Used marks it in use; CheckRelationsClose then closes only Idle of the three, and
  // Used and the .REL table keep their handles.
  const int8_t cursor = VdbTableCreate(static_cast<int8_t>(u));
  ASSERT_GT(cursor, 0);
  db->CheckRelationsClose();
  EXPECT_EQ(VdbGetRltnHdl(used.c_str()), u);
  EXPECT_EQ(VdbGetRltnHdl(idle.c_str()), 0);
  EXPECT_EQ(VdbGetRltnHdl(rel.c_str()), r);
}

TEST_F(VdbDatabaseTest, DisconnectClosesEveryTable) {
  const std::string path = CreateTable("People.dat", PeopleSpecs());
  auto db = NewDatabase("Db1", "Main");
  db->Open();
  ASSERT_GT(db->CheckRelationOpen(path, "", 0, 0x10F), 0);
  db->Close();
  // Close releases every relation, including one opened through CheckRelationOpen.
  EXPECT_EQ(VdbGetNumRelations(), 0);
  // Disconnected: nothing to take in, nothing refreshed.
  EXPECT_NO_THROW(db->RefreshDataSets());
}

// The three forms of the database exception's message.
TEST_F(VdbDatabaseTest, EngineErrorMessages) {
  auto textOf = [](int code) {
    // Zeroed buffer of 256 with 255 passed, so the text always ends in a terminator.
    char text[256] = {};
    VdbGetErrorMsg(code, text, 255);
    return std::string(text);
  };
  // Returns the thrown exception for inspection; if nothing is thrown, the code-0 "(no error)"
  // value makes the later comparisons fail.
  auto raise = [](const std::function<void()>& action) -> EVireoDBError {
    try {
      action();
    } catch (const EVireoDBError& e) {
      return e;
    }
    return EVireoDBError(0, 0, "(no error)");
  };
  char none[256];
  // Reading the last error clears it, so the first case starts with none left by earlier steps.
  VdbGetLastError(none, 255);

  // No last error: the text of the result code.
  EVireoDBError plain = raise([] { VdbDatabaseError("Going to bookmark", -101); });
  // With no last error the message is context, ": ", the code's text and a period, and
  // EngineErrorCode is 0.
  EXPECT_EQ(std::string(plain.what()), "Going to bookmark: " + textOf(-101) + ".");
  EXPECT_EQ(plain.ErrorCode(), -101);
  EXPECT_EQ(plain.EngineErrorCode(), 0);

  // A record another cursor edits: the code's text and the last message.
  const std::string path = CreateTable("People.dat", PeopleSpecs());
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(rltn, 0);
  // Two cursors on one relation: a appends and confirms a record, both go to it, a starts editing,
  // so b's edit is refused.
  const int8_t a = VdbTableCreate(static_cast<int8_t>(rltn));
  const int8_t b = VdbTableCreate(static_cast<int8_t>(rltn));
  ASSERT_EQ(VdbTableAppend(a), 0);
  ASSERT_EQ(VdbTableAppendConfirm(a), 0);
  ASSERT_GE(VdbTableFirst(a), 0);
  ASSERT_GE(VdbTableFirst(b), 0);
  ASSERT_EQ(VdbTableEdit(a), 0);
  const int16_t busy = VdbTableEdit(b);
  ASSERT_EQ(busy, -31);
  // %s takes "T"; since the engine holds a last error, its message follows the code's text and its
  // code -105 becomes EngineErrorCode.
  EVireoDBError locked = raise([&] { VdbDatabaseErrorFmt("Writing record to dataset %s", {"T"}, busy); });
  EXPECT_EQ(std::string(locked.what()),
            "Writing record to dataset T: " + textOf(-31) + ". Record is being edited by another user.");
  EXPECT_EQ(locked.ErrorCode(), -31);
  EXPECT_EQ(locked.EngineErrorCode(), -105);

  // The engine's general code: only the last message.
  ASSERT_EQ(VdbTableEdit(b), -31);
  // For -100 the code's own text is dropped and only the last message follows the context.
  EVireoDBError general = raise([] { VdbDatabaseError("Entering record", -100); });
  EXPECT_EQ(std::string(general.what()), "Entering record: Record is being edited by another user.");
  // The last error was read and cleared.
  EXPECT_EQ(VdbGetLastError(none, 255), 0);
  // Ends a's edit so the record is not left in edit.
  VdbTableEditCancel(a);
}

}  // namespace
}  // namespace vdb::test
