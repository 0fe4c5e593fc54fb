// TVdbDatabase: the database component. A connection (CustomConnection) that
// carries the directory of a "database" of tables, hands the network
// parameters to the engine when it connects, opens table files for the data
// sets (asking a password handler when a table needs another password),
// closes table files no cursor uses, and lets a program take in the changes
// of other processes (RefreshDataSets).
//
// The engine's network parameters are process-wide, so at most one database
// component of a process is connected at a time.
//
// Process-wide registry: every TVdbDatabase is listed in creation order
// (GetVdbDatabase, FindVdbDatabase, IndexOfDatabase). Item 0 is the default
// database, created without owner before the first other database (or the
// first look-up) and living until the process ends; it needs no
// DatabaseName. Data sets whose DatabaseName names no component use it.
//
// Connecting (DoConnect) checks, in order: a DatabaseName (except for the
// default database), the engine version (at least 5100), that no other
// database is connected; then the network parameters: the engine defaults
// with no shared locations, the component's station id (NetId, taken from
// the defaults at the first connect and kept over reconnects), PrivateDir
// (the engine's per-user private directory when empty) and UserName.
// Disconnecting closes the registered data sets (last first) and every table
// of the process. Unregistering the last data set disconnects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "components/Connection.h"

namespace vdb {

class Params;

// Asked when a table file needs another password: the handler may set
// password and key and ask for another attempt with retry = true. The
// password is handed to the engine in upper case.
using TVdbPasswordEvent = std::function<void(Component* sender, const std::string& tableName,
                                             std::string& password, int32_t& key, bool& retry)>;

class TVdbDatabase : public CustomConnection {
 public:
  explicit TVdbDatabase(Component* owner = nullptr);
  ~TVdbDatabase() override;

  bool IsDefaultDatabase() const { return isDefaultDatabase_; }
  const std::string& DatabaseName() const { return databaseName_; }
  // Raises DatabaseError while connected.
  void SetDatabaseName(const std::string& value);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& value) { directory_ = value; }
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& value) { privateDir_ = value; }
  const std::string& UserName() const { return userName_; }
  void SetUserName(const std::string& value) { userName_ = value; }
  int32_t NetId() const { return netId_; }
  bool Exclusive() const { return exclusive_; }
  // Both disconnect first when connected.
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  TVdbPasswordEvent OnPassword;

  // Makes sure the table file is open in the engine: its relation handle, or
  // the negative engine result (-12 for a wrong password nobody corrected).
  // A file the engine has open already gives its handle at once. After
  // opening, the targets of its link and relation columns are opened the
  // same way (failures there are ignored). When this call opened the file,
  // `opened` (if given) gets the password and key that let it in: those
  // given, or the password handler's answer.
  struct OpenedWith {
    std::string password;
    int32_t key = 0;
  };
  int16_t CheckRelationOpen(const std::string& fileName, const std::string& password, int32_t key,
                            uint16_t mode, OpenedWith* opened = nullptr);
  // While a password handler runs: true when the engine refused the
  // password the handler gave for the same file just before (the handler
  // is asked again), false at its first call for the file.
  bool PasswordRefused() const { return passwordRefused_; }
  // Closes every open table file that no cursor uses, except relation
  // tables. Raises EVireoDBError when a close fails.
  void CheckRelationsClose();
  // Closes the registered data sets, then every table of the engine.
  void CloseDataSets();
  // When connected: registers this process's modifications and, when the
  // engine took in other processes' changes, refreshes every active data
  // set registered here.
  void RefreshDataSets();
  // Not offered: raises DatabaseError "Method not implemented".
  void Execute(const std::string& sql, Params* params);

  void UnRegisterClient(Component* client) override;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override { return connected_; }

 private:
  friend struct DatabaseRegistry;
  struct DefaultTag {};
  explicit TVdbDatabase(DefaultTag);

  bool isDefaultDatabase_ = false;
  bool connected_ = false;
  bool disconnecting_ = false;
  std::string userName_;
  int32_t netId_ = 0;
  std::string privateDir_;
  std::string databaseName_;
  std::string directory_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool passwordRefused_ = false;
};

// Raises DatabaseError (the old-engine text) for an engine version below
// 5100.
void CheckEngineVersion(int version);

// Item `index` of the registry; nullptr outside 0 .. DatabaseCount() - 1.
TVdbDatabase* GetVdbDatabase(int index);
int DatabaseCount();
// The first database whose DatabaseName equals `name` ignoring case.
TVdbDatabase* FindVdbDatabase(const std::string& name);
// Its index, -1 when none.
int IndexOfDatabase(const std::string& name);
// Item 0.
TVdbDatabase* DefaultDatabase();
// The password handler asked when a database has no OnPassword.
void SetGlobalOnPassword(TVdbPasswordEvent handler);

}  // namespace vdb
