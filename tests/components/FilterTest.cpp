// Filter events and temporary states.
#include <gtest/gtest.h>

#include <memory>

#include "ArrayDataSet.h"
#include "components/DataLink.h"
#include "components/DataSource.h"
#include "components/Exceptions.h"

namespace vdb::test {
namespace {

// Reads the current record's N field as an integer.
int N(DataSet& ds) { return ds.FieldByName("N")->AsInteger(); }

// The event runs in the Filter state, and accept decides whether a record is shown. Moving
// forwards and backwards alike shows only accepted records, and afterwards the state is back to
// Browse.
TEST(DataSetFilter, FilterEventSeesEachRecordInTheFilterState) {
  auto ds = MakeNumbers(10);
  std::vector<int> asked;
  ds->SetOnFilterRecord([&](DataSet& d, bool& accept) {
    EXPECT_EQ(d.State(), DataSetState::Filter);
    asked.push_back(N(d));
    accept = N(d) % 3 == 0;
  });
  ds->SetFiltered(true);
  ds->Open();
  std::vector<int> seen;
  for (; !ds->Eof(); ds->Next()) seen.push_back(N(*ds));
  EXPECT_EQ(seen, (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(ds->State(), DataSetState::Browse);
  seen.clear();
  for (ds->Last(); !ds->Bof(); ds->Prior()) seen.push_back(N(*ds));
  EXPECT_EQ(seen, (std::vector<int>{9, 6, 3}));
  EXPECT_FALSE(asked.empty());
}

// Without SetFiltered(true) the event is never called, even though it rejects everything.
TEST(DataSetFilter, FilterEventIsIgnoredWhileNotFiltered) {
  auto ds = MakeNumbers(4);
  int calls = 0;
  ds->SetOnFilterRecord([&](DataSet&, bool& accept) {
    ++calls;
    accept = false;
  });
  ds->Open();
  int count = 0;
  for (; !ds->Eof(); ds->Next()) ++count;
  EXPECT_EQ(count, 4);
  EXPECT_EQ(calls, 0);
}

// When every record is rejected, the set is empty, at Eof, and its field reads as null.
TEST(DataSetFilter, RejectingEveryRecordLeavesAnEmptyView) {
  auto ds = MakeNumbers(4);
  ds->SetOnFilterRecord([](DataSet&, bool& accept) { accept = false; });
  ds->SetFiltered(true);
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->FieldByName("N")->IsNull());
}

// Filter text and options are only stored; setting them does not turn filtering on.
TEST(DataSetFilter, FilterPropertiesAreStoredByTheBase) {
  auto ds = MakeNumbers(1);
  ds->SetFilter("N > 1");
  ds->SetFilterOptions(kFilterCaseInsensitive | kFilterNoPartialCompare);
  EXPECT_EQ(ds->Filter(), "N > 1");
  EXPECT_EQ(ds->GetFilterOptions(), kFilterCaseInsensitive | kFilterNoPartialCompare);
  EXPECT_FALSE(ds->Filtered());
}

// A link that counts what reaches it.
struct CountingLink : DataLink {
  // Counts both whole-set and single-record notifications.
  int changes = 0;
  void DataSetChanged() override { ++changes; }
  void RecordChanged(Field*) override { ++changes; }
};

// TempState switches the state and disables controls without calling OnStateChange. Leaving its
// scope, also by exception, restores Browse and enables controls, and the source still reports
// Browse.
TEST(DataSetTempState, SwitchesStateWithoutEventsAndRestoresItOnException) {
  LinkedNumbers<CountingLink> t(2);
  auto& ds = t.ds;
  DataSource& source = t.source;
  int stateChanges = 0;
  source.OnStateChange = [&](DataSource&) { ++stateChanges; };
  try {
    DataSet::TempState temp(*ds, DataSetState::CalcFields);
    EXPECT_EQ(ds->State(), DataSetState::CalcFields);
    EXPECT_TRUE(ds->ControlsDisabled());
    throw DatabaseError("inside");
  } catch (const DatabaseError&) {
  }
  EXPECT_EQ(ds->State(), DataSetState::Browse);
  EXPECT_FALSE(ds->ControlsDisabled());
  EXPECT_EQ(stateChanges, 0);
  EXPECT_EQ(source.State(), DataSetState::Browse);
}

// Under a temporary Filter or SetKey state, fields read that state's buffer, which holds nothing
// here, so N is null. After each scope, N reads the current record again.
TEST(DataSetTempState, FieldsReadTheBufferOfTheState) {
  auto ds = MakeNumbers(3);
  ds->Open();
  {
    // No buffer for the filter state outside a filter event: no value.
    DataSet::TempState temp(*ds, DataSetState::Filter);
    EXPECT_TRUE(ds->FieldByName("N")->IsNull());
  }
  {
    DataSet::TempState temp(*ds, DataSetState::SetKey);
    EXPECT_TRUE(ds->FieldByName("N")->IsNull());
  }
  EXPECT_EQ(N(*ds), 1);
}

// While the scope is alive, the three moves notify nothing; leaving it sends a single change.
TEST(DataSetControls, DisabledControlsGetOneChangeWhenEnabledAgain) {
  LinkedNumbers<CountingLink> t(5);
  auto& ds = t.ds;
  CountingLink& link = t.link;
  // The counter is reset because notifications sent before this point would otherwise be counted.
  link.changes = 0;
  {
    DataSet::ControlsDisabledScope disabled(*ds);
    ds->Next();
    ds->Next();
    ds->Last();
    EXPECT_EQ(link.changes, 0);
  }
  EXPECT_EQ(link.changes, 1);
}

}  // namespace
}  // namespace vdb::test
