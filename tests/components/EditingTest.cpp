// The order of events and cursor calls of edit, post, cancel, insert,
// append and delete, and what each leaves in the data set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ArrayDataSet.h"
#include "components/Exceptions.h"

namespace vdb::test {
namespace {

// A data set whose events log into the fixture's call log; the log keeps
// only the names tests compare.
struct Logged {
  // MakeNumbers builds the data set. Each event handler appends its event name to ds->log, the
  // same log the data set's Internal calls write to, so one vector shows their interleaving. The
  // names are string literals, so the captured pointers stay valid.
  explicit Logged(int rows) {
    ds = MakeNumbers(rows);
    auto log = [this](const char* name) {
      return [this, name](DataSet&) { ds->log.push_back(name); };
    };
    ds->BeforeInsert = log("BeforeInsert");
    ds->AfterInsert = log("AfterInsert");
    ds->BeforeEdit = log("BeforeEdit");
    ds->AfterEdit = log("AfterEdit");
    ds->BeforePost = log("BeforePost");
    ds->AfterPost = log("AfterPost");
    ds->BeforeCancel = log("BeforeCancel");
    ds->AfterCancel = log("AfterCancel");
    ds->BeforeDelete = log("BeforeDelete");
    ds->AfterDelete = log("AfterDelete");
    ds->OnNewRecord = log("OnNewRecord");
    ds->Open();
    // Open's own events are dropped so that each test starts with an empty log.
    ds->log.clear();
  }
  // Returns the calls logged since the previous Take and empties the log, so each check sees only
  // the step just made.
  std::vector<std::string> Take() {
    std::vector<std::string> out = ds->log;
    ds->log.clear();
    return out;
  }
  // Tells which record is active; as the tests expect, row i holds N = i+1 and Name "r" followed
  // by that number.
  int N() { return ds->FieldByName("N")->AsInteger(); }
  std::unique_ptr<ArrayDataSet> ds;
};

using Calls = std::vector<std::string>;

TEST(DataSetEditing, EditPostOrderAndStoredValue) {
  Logged t(3);
  t.ds->Next();
  // Discards the scroll events of Next, so only Edit's calls are compared.
  t.Take();
  t.ds->Edit();
  EXPECT_EQ(t.ds->State(), DataSetState::Edit);
  EXPECT_EQ(t.Take(), (Calls{"BeforeEdit", "InternalEdit", "AfterEdit"}));
  t.ds->FieldByName("Name")->SetAsString("changed");
  EXPECT_TRUE(t.ds->Modified());
  t.ds->Post();
  EXPECT_EQ(t.Take(), (Calls{"BeforePost", "InternalPost", "AfterPost"}));
  EXPECT_EQ(t.ds->State(), DataSetState::Browse);
  // RowValue reads the stored rows (row 1, column Name), so this proves Post wrote through and did
  // not only change the buffer.
  EXPECT_EQ(t.ds->RowValue(1, 1).AsString(), "changed");
  EXPECT_EQ(t.N(), 2);
}

TEST(DataSetEditing, EditCancelLeavesTheRecordAsItWas) {
  Logged t(3);
  t.ds->Edit();
  t.ds->FieldByName("Name")->SetAsString("dropped");
  t.Take();
  t.ds->Cancel();
  EXPECT_EQ(t.Take(), (Calls{"BeforeCancel", "InternalCancel", "AfterCancel"}));
  // The buffer and the stored row both still hold the original value.
  EXPECT_EQ(t.ds->FieldByName("Name")->AsString(), "r1");
  EXPECT_EQ(t.ds->RowValue(0, 1).AsString(), "r1");
}

// A refresh while a record is edited or inserted posts nothing and drops
// nothing: it waits, and its InternalRefresh runs when Post or Cancel ends
// the edit, before the records are read again (another writer's record
// shows then).
TEST(DataSetEditing, ARefreshWaitsForTheEndOfAnEdit) {
  const struct {
    bool insert;
    bool post;
    Calls end;
    int rows;
  } cases[] = {
      {false, true, {"BeforePost", "InternalPost", "InternalRefresh", "AfterPost"}, 4},
      {false, false, {"BeforeCancel", "InternalCancel", "InternalRefresh", "AfterCancel"}, 4},
      {true, true, {"BeforePost", "InternalPost", "InternalRefresh", "AfterPost"}, 5},
      {true, false, {"BeforeCancel", "InternalCancel", "InternalRefresh", "AfterCancel"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.insert ? "insert" : "edit") + (c.post ? ", post" : ", cancel"));
    Logged t(3);
    t.ds->Next();
    if (c.insert)
      t.ds->Insert();
    else
      t.ds->Edit();
    t.ds->FieldByName("Name")->SetAsString("typed");
    // This row is added to the stored rows behind the data set's back, so Rows() is 4 at once. The
    // open data set shows the row only after a refresh.
    t.ds->AddRow({Variant(9), Variant("r9")});  // another writer's record
    t.Take();
    t.ds->Refresh();
    // The refresh during the edit runs no call at all; it only leaves RefreshPending set.
    EXPECT_EQ(t.Take(), Calls{});
    EXPECT_EQ(t.ds->State(), c.insert ? DataSetState::Insert : DataSetState::Edit);
    EXPECT_TRUE(t.ds->Modified());
    EXPECT_EQ(t.ds->FieldByName("Name")->AsString(), "typed");
    EXPECT_TRUE(t.ds->RefreshPending());
    EXPECT_EQ(t.ds->Rows(), 4);
    if (c.post)
      t.ds->Post();
    else
      t.ds->Cancel();
    // InternalRefresh comes after InternalPost or InternalCancel and before the After event. A
    // cancelled insert adds nothing, so rows stay 4; a posted insert makes 5.
    EXPECT_EQ(t.Take(), c.end);
    EXPECT_FALSE(t.ds->RefreshPending());
    EXPECT_EQ(t.ds->Rows(), c.rows);
    // A cancel shows the second record again, "r2", whether an edit was dropped or an insert made
    // before that record was dropped.
    EXPECT_EQ(t.ds->FieldByName("Name")->AsString(), c.post ? "typed" : "r2");
  }
}

// A refresh hold makes a refresh wait in browse state too; the next
// refresh after the hold runs it.
TEST(DataSetEditing, ARefreshHoldMakesARefreshWait) {
  Logged t(3);
  t.ds->Last();
  {
    // RefreshHold holds only while in scope. Leaving the scope does not run the pending refresh.
    DataSet::RefreshHold hold(*t.ds);
    t.Take();
    t.ds->Refresh();
    EXPECT_EQ(t.Take(), Calls{});
    EXPECT_TRUE(t.ds->RefreshPending());
  }
  EXPECT_TRUE(t.ds->RefreshPending());
  // The first Refresh after the hold runs the pending InternalRefresh and clears the flag. The
  // active record stays the last one (N 3).
  t.ds->Refresh();
  EXPECT_EQ(t.Take(), Calls{"InternalRefresh"});
  EXPECT_FALSE(t.ds->RefreshPending());
  EXPECT_EQ(t.N(), 3);
}

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecord) {
  Logged t(3);
  t.ds->Next();
  t.Take();
  t.ds->Insert();
  EXPECT_EQ(t.Take(), (Calls{"BeforeInsert", "BeforeScroll", "InternalInitRecord", "InternalInsert",
                             "OnNewRecord", "AfterInsert", "AfterScroll"}));
  // N is null here because neither InternalInitRecord nor the logging OnNewRecord sets a value.
  EXPECT_TRUE(t.ds->FieldByName("N")->IsNull());
  t.ds->FieldByName("N")->SetAsInteger(15);
  t.ds->Post();
  EXPECT_EQ(t.Take(), (Calls{"BeforePost", "InternalPost", "AfterPost"}));
  ASSERT_EQ(t.ds->Rows(), 4);
  // The new row is stored at index 1, before the record that was active, and it stays active after
  // Post.
  EXPECT_EQ(t.ds->RowValue(1, 0).AsInteger(), 15);
  EXPECT_EQ(t.N(), 15);
  t.ds->Next();
  EXPECT_EQ(t.N(), 2);
}

TEST(DataSetEditing, AppendGoesAfterTheLastRecord) {
  Logged t(3);
  t.Take();
  t.ds->Append();
  Calls calls = t.Take();
  EXPECT_EQ(calls.front(), "BeforeInsert");
  EXPECT_EQ(calls.back(), "AfterScroll");
  t.ds->FieldByName("N")->SetAsInteger(4);
  t.ds->Post();
  ASSERT_EQ(t.ds->Rows(), 4);
  EXPECT_EQ(t.ds->RowValue(3, 0).AsInteger(), 4);
  t.ds->Prior();
  // Prior from the appended row reaches the old last record, so the append went after it.
  EXPECT_EQ(t.N(), 3);
}

TEST(DataSetEditing, CancelledInsertLeavesNothingAndShowsTheOldRecord) {
  Logged t(3);
  t.ds->Next();
  t.ds->Insert();
  t.ds->FieldByName("N")->SetAsInteger(99);
  t.Take();
  t.ds->Cancel();
  EXPECT_EQ(t.Take(), (Calls{"BeforeCancel", "InternalCancel", "AfterCancel"}));
  EXPECT_EQ(t.ds->Rows(), 3);
  // Cancelling the insert removes the new record and shows the record it was inserted before.
  EXPECT_EQ(t.N(), 2);
}

TEST(DataSetEditing, InsertIntoEmptyAndCancelLeavesItEmpty) {
  Logged t(0);
  t.ds->Insert();
  t.ds->Cancel();
  EXPECT_TRUE(t.ds->IsEmpty());
  EXPECT_TRUE(t.ds->Eof());
}

TEST(DataSetEditing, DeleteOrderAndPosition) {
  Logged t(3);
  t.ds->Next();
  t.Take();
  t.ds->Delete();
  EXPECT_EQ(t.Take(), (Calls{"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete",
                             "AfterScroll"}));
  EXPECT_EQ(t.ds->Rows(), 2);
  EXPECT_EQ(t.N(), 3);
  t.ds->Delete();
  // When the deleted record is the last one, the data set moves to the record before it instead of
  // running past the end.
  EXPECT_EQ(t.N(), 1);  // the last record gone: the one before it
  t.ds->Delete();
  EXPECT_TRUE(t.ds->IsEmpty());
  EXPECT_TRUE(t.ds->Eof());
}

TEST(DataSetEditing, DeleteWhileEditingCancelsTheEditFirst) {
  Logged t(2);
  t.ds->Edit();
  t.Take();
  t.ds->Delete();
  Calls calls = t.Take();
  ASSERT_GE(calls.size(), 3u);
  // Delete ends the edit through InternalCancel before InternalDelete, so the pending edit is
  // never posted.
  EXPECT_EQ(calls[1], "InternalCancel");
  EXPECT_LT(std::find(calls.begin(), calls.end(), "InternalCancel"),
            std::find(calls.begin(), calls.end(), "InternalDelete"));
  EXPECT_EQ(t.ds->Rows(), 1);
}

TEST(DataSetEditing, MovingPostsAModifiedEditAndCancelsAnUnchangedOne) {
  Logged t(3);
  t.ds->Edit();
  t.ds->FieldByName("Name")->SetAsString("kept");
  t.ds->Next();
  EXPECT_EQ(t.ds->RowValue(0, 1).AsString(), "kept");
  t.ds->Edit();
  t.Take();
  t.ds->Next();
  Calls calls = t.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "InternalCancel"), calls.end());
  // The second edit changed nothing, so leaving the record cancels it rather than posting it.
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "InternalPost"), calls.end());
}

// A move out of a record in edit or insert state posts it; when the post is
// refused the move does not happen: the record stays active in its state
// with the changes pending, as after a refused Post.
TEST(DataSetEditing, AMoveWhosePostIsRefusedStaysOnTheRecordInEdit) {
  // Captureless lambdas convert to plain function pointers, so all five moves fit one array.
  const std::pair<const char*, void (*)(DataSet&)> moves[] = {
      {"Next", [](DataSet& d) { d.Next(); }},
      {"Prior", [](DataSet& d) { d.Prior(); }},
      {"MoveBy", [](DataSet& d) { d.MoveBy(1); }},
      {"First", [](DataSet& d) { d.First(); }},
      {"Last", [](DataSet& d) { d.Last(); }},
  };
  for (const auto& [name, move] : moves) {
    for (const bool inserting : {false, true}) {
      SCOPED_TRACE(std::string(name) + (inserting ? " from a new record" : " from an edit"));
      Logged t(3);
      t.ds->Next();
      if (inserting)
        t.ds->Insert();
      else
        t.ds->Edit();
      t.ds->FieldByName("Name")->SetAsString("pending");
      // failPost makes the test data set's post throw DatabaseError, standing for a refused write.
      t.ds->failPost = true;
      EXPECT_THROW(move(*t.ds), DatabaseError);
      EXPECT_EQ(t.ds->State(), inserting ? DataSetState::Insert : DataSetState::Edit);
      EXPECT_EQ(t.ds->FieldByName("Name")->AsString(), "pending");
      EXPECT_TRUE(t.ds->Modified());
      EXPECT_EQ(t.ds->Rows(), 3);
      // The refused post wrote nothing: row 1 still holds "r2", and an insert added no row.
      EXPECT_EQ(t.ds->RowValue(1, 1).AsString(), "r2");
      t.ds->failPost = false;
      // Once posts succeed again, the same move posts the pending changes. An insert then adds one
      // row.
      move(*t.ds);
      EXPECT_EQ(t.ds->State(), DataSetState::Browse);
      EXPECT_EQ(t.ds->Rows(), inserting ? 4 : 3);
    }
  }
}

TEST(DataSetEditing, WritingAFieldOutsideEditIsRefused) {
  Logged t(1);
  // Field writes need edit or insert state; the data set is in browse here.
  EXPECT_THROW(t.ds->FieldByName("N")->SetAsInteger(5), DatabaseError);
  t.ds->readOnly = true;
  // With readOnly set, Edit and Append both throw before the state changes.
  EXPECT_THROW(t.ds->Edit(), DatabaseError);
  EXPECT_THROW(t.ds->Append(), DatabaseError);
  EXPECT_EQ(t.ds->State(), DataSetState::Browse);
}

TEST(DataSetEditing, PostErrorHandlerCanRetryOrAbort) {
  Logged t(1);
  t.ds->Edit();
  t.ds->FieldByName("N")->SetAsInteger(7);
  t.ds->failPost = true;
  int calls = 0;
  t.ds->OnPostError = [&](DataSet&, DatabaseError&, DataAction& action) {
    ++calls;
    t.ds->failPost = false;
    // Retry runs the post again. The handler has cleared failPost, so the second attempt stores 7
    // and the handler runs once.
    action = DataAction::Retry;
  };
  t.ds->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t.ds->RowValue(0, 0).AsInteger(), 7);

  t.ds->Edit();
  t.ds->FieldByName("N")->SetAsInteger(8);
  t.ds->failPost = true;
  t.ds->OnPostError = [](DataSet&, DatabaseError&, DataAction& action) { action = DataAction::Abort; };
  // Abort turns the failure into AbortError and leaves the record in edit state with the 8
  // pending.
  EXPECT_THROW(t.ds->Post(), AbortError);
  EXPECT_EQ(t.ds->State(), DataSetState::Edit);  // still editing: Cancel releases it
  t.ds->OnPostError = nullptr;
  // With no handler, the post error reaches the caller unchanged.
  EXPECT_THROW(t.ds->Post(), DatabaseError);
  t.ds->Cancel();
  // Cancel drops the unposted 8; the stored value is still the 7 from the retried post.
  EXPECT_EQ(t.ds->RowValue(0, 0).AsInteger(), 7);
}

TEST(DataSetEditing, FailingNewRecordHandlerCancelsTheNewRecord) {
  Logged t(2);
  t.ds->OnNewRecord = [](DataSet&) { throw DatabaseError("no defaults"); };
  t.Take();
  // The exception from OnNewRecord reaches the caller, but only after the new record has been
  // cancelled. The data set is back in browse with its 2 rows.
  EXPECT_THROW(t.ds->Append(), DatabaseError);
  Calls calls = t.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "InternalCancel"), calls.end());
  EXPECT_EQ(t.ds->State(), DataSetState::Browse);
  EXPECT_EQ(t.ds->Rows(), 2);
  EXPECT_FALSE(t.ds->IsEmpty());
}

TEST(DataSetEditing, ClosingWhileEditingCancelsTheEdit) {
  Logged t(1);
  t.ds->Edit();
  t.ds->FieldByName("N")->SetAsInteger(42);
  t.Take();
  t.ds->Close();
  Calls calls = t.Take();
  EXPECT_EQ(calls.front(), "BeforeCancel");
  // Close cancels the edit, so the 42 never reaches the stored row, which keeps its original 1.
  EXPECT_EQ(t.ds->RowValue(0, 0).AsInteger(), 1);
}

}  // namespace
}  // namespace vdb::test
