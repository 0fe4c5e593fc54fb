/*
 * Drives connecting and disconnecting through the events and the registered clients' handlers, and
 * keeps the client list in step with the free-notification links: registering links the client,
 * unregistering unlinks it, and a destroyed client is dropped in Notification.
 */
#include "components/Connection.h"

#include <algorithm>

#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/Format.h"

namespace vdb {

void CustomConnection::SetConnected(bool value) {
  // Asking for the current state fires nothing.
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    // Clients hear of the disconnect before DoDisconnect, while the connection still works.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void CustomConnection::SendConnectEvent(bool connecting) {
  // A copy, so a handler that registers or unregisters clients does not disturb this loop.
  std::vector<Client> clients = clients_;
  for (const Client& client : clients)
    if (client.onChange) client.onChange(*this, connecting);
}

void CustomConnection::RegisterClient(Component* client, ConnectChangeEvent onChange) {
  // A second registration only swaps the handler; the link already exists.
  for (Client& c : clients_)
    if (c.component == client) {
      c.onChange = std::move(onChange);
      return;
    }
  clients_.push_back(Client{client, std::move(onChange)});
  FreeNotification(client);
}

void CustomConnection::UnRegisterClient(Component* client) {
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [client](const Client& c) { return c.component == client; });
  if (it == clients_.end()) return;
  clients_.erase(it);
  RemoveFreeNotification(client);
}

int CustomConnection::DataSetCount() const {
  int n = 0;
  for (const Client& c : clients_)
    if (dynamic_cast<DataSet*>(c.component)) ++n;
  return n;
}

DataSet* CustomConnection::DataSets(int index) const {
  int n = 0;
  for (const Client& c : clients_)
    if (auto* d = dynamic_cast<DataSet*>(c.component)) {
      if (n == index) return d;
      ++n;
    }
  // Reached for a negative index or one at or past DataSetCount.
  throw ListError(Format("List index out of bounds (%d)", {index}));
}

void CustomConnection::Notification(Component* component, Operation operation) {
  Component::Notification(component, operation);
  if (operation != Operation::Remove) return;
  // Only the pointer is compared; the dying client is never called.
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [component](const Client& c) { return c.component == component; }),
                 clients_.end());
}

}  // namespace vdb
