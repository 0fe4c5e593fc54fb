// Connections and their clients.
#include <gtest/gtest.h>

#include <memory>

#include "ArrayDataSet.h"
#include "components/Connection.h"
#include "components/Exceptions.h"

namespace vdb::test {
namespace {

// Each DoConnect and DoDisconnect call is written to the shared log, so the test can check where
// these calls fall among the hooks and client notices. With failConnect set, DoConnect throws
// before connected is set, so GetConnected keeps returning false.
struct TestConnection : CustomConnection {
  std::vector<std::string>* log;
  bool connected = false;
  bool failConnect = false;
  explicit TestConnection(std::vector<std::string>* l) : log(l) {}
  void DoConnect() override {
    log->push_back("DoConnect");
    if (failConnect) throw DatabaseError("refused");
    connected = true;
  }
  void DoDisconnect() override {
    log->push_back("DoDisconnect");
    connected = false;
  }
  bool GetConnected() override { return connected; }
};

TEST(Connection, OrderOfEventsAndClientNotices) {
  std::vector<std::string> log;
  TestConnection c(&log);
  // note returns a hook that adds its fixed name to log. The inner lambda copies the name pointer
  // but refers to log.
  auto note = [&](const char* name) { return [&log, name](CustomConnection&) { log.push_back(name); }; };
  c.BeforeConnect = note("BeforeConnect");
  c.AfterConnect = note("AfterConnect");
  c.BeforeDisconnect = note("BeforeDisconnect");
  c.AfterDisconnect = note("AfterDisconnect");
  ArrayDataSet ds({{"N", FieldType::Integer}});
  c.RegisterClient(&ds, [&](CustomConnection&, bool on) { log.push_back(on ? "client on" : "client off"); });
  c.Open();
  c.Open();  // already connected: nothing
  c.Close();
  // The client hears "on" after DoConnect and before AfterConnect, and "off" after
  // BeforeDisconnect and before DoDisconnect.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client on", "AfterConnect",
                                           "BeforeDisconnect", "client off", "DoDisconnect",
                                           "AfterDisconnect"}));
  log.clear();
  c.failConnect = true;
  // The DoConnect exception reaches the caller of SetConnected, and the log ends there, with no
  // client notice and no AfterConnect.
  EXPECT_THROW(c.SetConnected(true), DatabaseError);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect"}));
}

TEST(Connection, ClientsRegisterOnceAndLeaveWhenDestroyed) {
  std::vector<std::string> log;
  TestConnection c(&log);
  auto a = std::make_unique<ArrayDataSet>(std::vector<ArrayColumn>{{"N", FieldType::Integer}});
  ArrayDataSet b({{"N", FieldType::Integer}});
  Component other;
  c.RegisterClient(a.get());
  c.RegisterClient(&other);
  c.RegisterClient(&b);
  // Registering a client again adds no entry, so three clients remain. Only the two data sets
  // count towards DataSetCount, kept in registration order, and an index past the end throws
  // ListError.
  c.RegisterClient(a.get());
  EXPECT_EQ(c.ClientCount(), 3);
  EXPECT_EQ(c.DataSetCount(), 2);
  EXPECT_EQ(c.DataSets(0), a.get());
  EXPECT_EQ(c.DataSets(1), &b);
  EXPECT_THROW(c.DataSets(2), ListError);
  // Destroying a removes it from the client list, so b moves to index 0.
  a.reset();
  EXPECT_EQ(c.ClientCount(), 2);
  EXPECT_EQ(c.DataSets(0), &b);
  c.UnRegisterClient(&b);
  // Unregistering a client that is no longer registered raises no error.
  c.UnRegisterClient(&b);
  EXPECT_EQ(c.DataSetCount(), 0);
  c.Open();  // no client left to notify
  EXPECT_TRUE(c.Connected());
}

TEST(Components, OwnerDestroysWhatItOwnsAndNamesPrefixErrors) {
  auto owner = std::make_unique<Component>();
  // Because owner is passed as the owner, it counts the data set and destroys it later, so no
  // delete is needed here.
  auto* ds = new ArrayDataSet({{"N", FieldType::Integer}}, owner.get());
  ds->SetName("Orders");
  EXPECT_EQ(owner->ComponentCount(), 1);
  try {
    ds->FieldByName("X");
    FAIL();
  } catch (const DatabaseError& e) {
    // The error text starts with the component's name and a colon.
    EXPECT_STREQ(e.what(), "Orders: Field 'X' not found");
  }
  owner.reset();  // destroys the data set; ASan reports it otherwise
}

}  // namespace
}  // namespace vdb::test
