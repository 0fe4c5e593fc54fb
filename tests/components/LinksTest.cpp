// Data sources, data links and master links: which notifications arrive,
// when, and with what.
#include <gtest/gtest.h>

#include <memory>

#include "ArrayDataSet.h"
#include "components/DataLink.h"
#include "components/DataSource.h"
#include "components/Exceptions.h"

namespace vdb::test {
namespace {

// Each notification is logged as a string in arrival order so a test can compare the whole
// sequence; a null field in RecordChanged is logged as "*", meaning the whole record.
struct RecordingLink : DataLink {
  std::vector<std::string> events;
  // Active() is read inside the callback, so the entry shows the state after the change.
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(Field* f) override { events.push_back("record " + (f ? f->FieldName() : "*")); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int d) override { events.push_back("scrolled " + std::to_string(d)); }
  void UpdateData() override { events.push_back("update"); }
  void CheckBrowseMode() override { events.push_back("check"); }
};

using Events = std::vector<std::string>;

TEST(DataLinks, LifecycleNotifications) {
  auto ds = MakeNumbers(5);
  DataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  // The link is attached to the source before the source gets its data set, and nothing is sent
  // while the data set is closed.
  EXPECT_TRUE(link.events.empty());
  ds->Open();
  EXPECT_EQ(link.events, (Events{"active"}));
  link.events.clear();

  ds->Next();  // a window of one record moves by one
  // CheckBrowseMode is sent before the move, and with a window of one record every move scrolls it
  // by one.
  EXPECT_EQ(link.events, (Events{"check", "scrolled 1"}));
  link.events.clear();

  ds->Edit();
  // Edit first checks browse mode, then reports the editing change and the whole record.
  EXPECT_EQ(link.events, (Events{"check", "editing", "record *"}));
  link.events.clear();
  ds->FieldByName("Name")->SetAsString("x");
  // Setting one field reports only that field.
  EXPECT_EQ(link.events, (Events{"record Name"}));
  link.events.clear();
  ds->Post();
  // Post first asks the link to push its data ("update"), then checks browse mode, leaves editing
  // and reports the whole data set as changed.
  EXPECT_EQ(link.events, (Events{"update", "check", "not editing", "changed"}));
  link.events.clear();

  ds->Close();
  EXPECT_EQ(link.events, (Events{"inactive"}));
}

// While the source is disabled the link reports inactive and gets nothing for a move; enabling the
// source makes the link active again.
TEST(DataLinks, DisabledSourceSilencesItsLinks) {
  LinkedNumbers<RecordingLink> t(3);
  auto& ds = t.ds;
  DataSource& source = t.source;
  RecordingLink& link = t.link;
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  link.events.clear();
  ds->Next();
  EXPECT_TRUE(link.events.empty());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
}

// The window holds four records with the active one at slot 0; MoveBy(3) reaches slot 3 without
// scrolling, and MoveBy(2) lands two records past the window's end, so the window scrolls by 2 and
// the active record stays at slot 3.
TEST(DataLinks, ScrollDistanceCountsRecordsOfTheWindow) {
  LinkedNumbers<RecordingLink> t(20, 4);
  auto& ds = t.ds;
  RecordingLink& link = t.link;
  link.events.clear();
  ds->MoveBy(3);  // within the window
  ds->MoveBy(2);  // two records past its end
  EXPECT_EQ(link.events, (Events{"check", "scrolled 0", "check", "scrolled 2"}));
  EXPECT_EQ(link.ActiveRecord(), 3);
}

TEST(DataLinks, DataSourceEventsAndAutoEdit) {
  auto ds = MakeNumbers(3);
  DataSource source;
  source.SetDataSet(ds.get());
  std::vector<std::string> seen;
  // The state is logged as its integer value, so "state 1" below is whatever DataSetState numbers
  // as 1.
  source.OnStateChange = [&](DataSource& s) {
    seen.push_back("state " + std::to_string(static_cast<int>(s.State())));
  };
  source.OnDataChange = [&](DataSource&, Field* f) {
    seen.push_back("data " + (f ? f->FieldName() : std::string("*")));
  };
  ds->Open();
  EXPECT_EQ(seen, (std::vector<std::string>{"state 1", "data *"}));
  seen.clear();
  // With auto-edit on, Edit on the source puts the data set into Edit state.
  source.Edit();
  EXPECT_EQ(ds->State(), DataSetState::Edit);
  ds->FieldByName("N")->SetAsInteger(5);
  EXPECT_EQ(seen.back(), "data N");
  // Cancel returns the data set to Browse, so the next Edit starts from the same state.
  ds->Cancel();
  source.SetAutoEdit(false);
  source.Edit();
  // With auto-edit off, Edit on the source leaves the data set in Browse.
  EXPECT_EQ(ds->State(), DataSetState::Browse);
}

// A detail data set that follows a master through a master link.
struct MasterDetail {
  // The link's initializer reads detail, so detail must stay declared before link; the detail is
  // opened and the key field named before the link is attached, and the master is left closed for
  // each test to open.
  MasterDetail() : master(MakeNumbers(4)), detail(MakeNumbers(2)), link(detail.get()) {
    source.SetDataSet(master.get());
    // The current value of master's N is logged, which shows which master record the detail is
    // told to follow.
    link.OnMasterChange = [this] { log.push_back("change " + master->FieldByName("N")->AsString()); };
    link.OnMasterDisable = [this] { log.push_back("disable"); };
    link.SetFieldNames("N");
    detail->Open();
    link.SetDataSource(&source);
  }
  std::unique_ptr<ArrayDataSet> master, detail;
  DataSource source;
  MasterDataLink link;
  std::vector<std::string> log;
};

TEST(MasterLinks, MasterMovesAndKeyChangesReachTheDetail) {
  MasterDetail t;
  t.master->Open();
  // The key field names are resolved when the master opens, giving one field for "N".
  ASSERT_EQ(t.link.Fields().size(), 1u);
  EXPECT_EQ(t.log, (std::vector<std::string>{"change 1"}));
  t.log.clear();
  t.master->Next();
  t.master->Next();
  EXPECT_EQ(t.log, (std::vector<std::string>{"change 2", "change 3"}));
  t.log.clear();
  t.master->Edit();
  // Whatever Edit logs is discarded; only the effect of field changes is checked.
  t.log.clear();
  t.master->FieldByName("Name")->SetAsString("other");
  EXPECT_TRUE(t.log.empty());  // not a key field
  t.master->FieldByName("N")->SetAsInteger(30);
  EXPECT_EQ(t.log, (std::vector<std::string>{"change 30"}));
  t.master->Cancel();
  t.log.clear();
  t.master->Close();
  EXPECT_EQ(t.log, (std::vector<std::string>{"disable"}));
}

// A move of the master makes the detail post its pending edit: the detail returns to Browse and
// the stored row keeps "kept" instead of losing it.
TEST(MasterLinks, MasterBrowseCheckReachesTheDetail) {
  MasterDetail t;
  t.master->Open();
  t.detail->Edit();
  t.detail->FieldByName("Name")->SetAsString("kept");
  t.master->Next();  // the master asks its links to check browse mode first
  EXPECT_EQ(t.detail->State(), DataSetState::Browse);
  EXPECT_EQ(t.detail->RowValue(0, 1).AsString(), "kept");
}

// A key field name the master lacks raises DatabaseError when the master opens, and the open is
// undone in full: master, source and link all end up inactive; after the name is corrected,
// opening works.
TEST(MasterLinks, UnknownFieldNameRaisesWhenTheLinkBecomesActive) {
  MasterDetail t;
  t.link.SetFieldNames("Missing");
  EXPECT_THROW(t.master->Open(), DatabaseError);
  EXPECT_FALSE(t.master->Active());
  EXPECT_EQ(t.source.State(), DataSetState::Inactive);
  EXPECT_FALSE(t.link.Active());
  t.link.SetFieldNames("N");
  t.master->Open();
  EXPECT_TRUE(t.link.Active());
  EXPECT_EQ(t.link.Fields().size(), 1u);
}

// A data set whose master source can be set, to build link cycles.
struct DetailSet : ArrayDataSet {
  DetailSet() : ArrayDataSet({{"N", FieldType::Integer}}) {}
  DataSource* GetDataSource() override { return master; }
  DataSource* master = nullptr;
};

TEST(MasterLinks, CircularLinksAreRefused) {
  DetailSet a, b;
  DataSource sa, sb;
  sa.SetDataSet(&a);
  b.master = &sa;  // b follows a
  // b follows sa, yet b.IsLinkedTo(&sa) is false, while a, which is sa's own data set, counts as
  // linked.
  EXPECT_TRUE(b.IsLinkedTo(&sa) == false);
  EXPECT_TRUE(a.IsLinkedTo(&sa));
  a.master = &sb;  // a would follow b, which follows a
  // Giving sb the data set b would close the loop a→sb→b→sa→a, so it is refused and sb keeps no
  // data set.
  EXPECT_THROW(sb.SetDataSet(&b), DatabaseError);
  EXPECT_EQ(sb.GetDataSet(), nullptr);
}

// Destroying the data set through reset() detaches it from its source, and the link's last event
// is "inactive".
TEST(DataLinks, DestroyingTheDataSetDeactivatesItsLinks) {
  LinkedNumbers<RecordingLink> t(2);
  auto& ds = t.ds;
  DataSource& source = t.source;
  RecordingLink& link = t.link;
  link.events.clear();
  ds.reset();
  EXPECT_EQ(source.GetDataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.events.back(), "inactive");
}

}  // namespace
}  // namespace vdb::test
