// CustomConnection: a component that something must be connected to before
// data sets can use it (a database). It keeps the clients that registered
// with it (normally data sets, each registering when it opens and
// unregistering when it closes) and drives connecting and disconnecting.
//
// SetConnected(true), when not connected (GetConnected): BeforeConnect,
// DoConnect, every client's connect-change handler with true, AfterConnect.
// SetConnected(false), when connected: BeforeDisconnect, the handlers with
// false, DoDisconnect, AfterDisconnect. A DoConnect that raises leaves the
// handlers and AfterConnect uncalled. The base DoConnect and DoDisconnect do
// nothing and GetConnected answers false: a connection overrides all three.
//
// A client that is destroyed while registered leaves the list by itself
// (free notification); the connection never calls into it then.
#pragma once

#include <functional>
#include <vector>

#include "components/Component.h"

namespace vdb {

class DataSet;

class CustomConnection : public Component {
 public:
  using NotifyEvent = std::function<void(CustomConnection&)>;
  using ConnectChangeEvent = std::function<void(CustomConnection&, bool connecting)>;

  explicit CustomConnection(Component* owner = nullptr) : Component(owner) {}

  bool Connected() { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Registers a client (once; a second registration replaces its handler).
  virtual void RegisterClient(Component* client, ConnectChangeEvent onChange = {});
  virtual void UnRegisterClient(Component* client);
  int ClientCount() const { return static_cast<int>(clients_.size()); }
  // The registered clients that are data sets, in registration order.
  int DataSetCount() const;
  DataSet* DataSets(int index) const;

  NotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() { return false; }
  void Notification(Component* component, Operation operation) override;

 private:
  struct Client {
    Component* component;
    ConnectChangeEvent onChange;
  };
  void SendConnectEvent(bool connecting);

  std::vector<Client> clients_;
};

}  // namespace vdb
