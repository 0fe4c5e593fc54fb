#include "components/VdbDatabase.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "components/ApiText.h"
#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbErrors.h"
#include "components/VdbMessages.h"
#include "engine/api/VdbEng.h"

namespace vdb {

// The process-wide list of database components (creation order, the default
// database first) and the global password handler. Used from one thread.
struct DatabaseRegistry {
  std::vector<TVdbDatabase*> list;
  std::unique_ptr<TVdbDatabase> defaultDatabase;
  bool creatingDefault = false;
  TVdbPasswordEvent globalOnPassword;

  // At process end the engine has stopped already: the default database
  // leaves without engine calls (the engine closed its tables itself).
  ~DatabaseRegistry() {
    if (defaultDatabase) defaultDatabase->connected_ = false;
    defaultDatabase.reset();
  }

  void EnsureDefault() {
    if (defaultDatabase || creatingDefault) return;
    creatingDefault = true;
    defaultDatabase.reset(new TVdbDatabase(TVdbDatabase::DefaultTag{}));
    list.insert(list.begin(), defaultDatabase.get());
    creatingDefault = false;
  }
};

namespace {

DatabaseRegistry& Registry() {
  static DatabaseRegistry registry;
  registry.EnsureDefault();
  return registry;
}

// The engine's limits for texts of the network parameters.
constexpr size_t kPrivateDirMax = 127;
constexpr size_t kUserNameMax = 40;
constexpr int kMaxRelations = 62;
// Texts read back from the engine (file names, messages).
constexpr uint16_t kTextLen = 255;

}  // namespace

// The default database is built inside Registry() itself, which lists it.
TVdbDatabase::TVdbDatabase(DefaultTag) : CustomConnection(nullptr), isDefaultDatabase_(true) {}

TVdbDatabase::TVdbDatabase(Component* owner) : CustomConnection(owner) {
  Registry().list.push_back(this);
}

TVdbDatabase::~TVdbDatabase() {
  Destroying();
  // Registered data sets are closed by the disconnect; the free notices of
  // the base destructor then tell them that this database is gone. A close
  // that fails is not raised out of a destructor.
  try {
    Close();
  } catch (const std::exception&) {
  }
  // At process end the registry may be gone already when a database
  // outlives it; the default database is removed by the registry itself.
  if (!isDefaultDatabase_) {
    auto& list = Registry().list;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TVdbDatabase::SetDatabaseName(const std::string& value) {
  if (connected_) throw DatabaseError(msg::SAlreadyConnected);
  databaseName_ = value;
}

void TVdbDatabase::SetExclusive(bool value) {
  if (connected_) Close();
  exclusive_ = value;
}

void TVdbDatabase::SetReadOnly(bool value) {
  if (connected_) Close();
  readOnly_ = value;
}

void CheckEngineVersion(int version) {
  if (version < 5100) throw DatabaseError(msg::SOldEngine);
}

void TVdbDatabase::DoConnect() {
  CustomConnection::DoConnect();
  if (databaseName_.empty() && !isDefaultDatabase_)
    throw DatabaseError(Format(msg::SNoDatabaseName, {Name()}));
  CheckEngineVersion(VdbGetVersion());
  for (TVdbDatabase* other : Registry().list)
    if (other != this && other->Connected())
      throw DatabaseError(Format(msg::STooManyDatabases, {Name()}));
  // A private directory cut to the engine's length would name another
  // directory: refuse it rather than write temporary files elsewhere.
  if (privateDir_.size() > kPrivateDirMax)
    throw DatabaseError(Format(msg::SPrivateDirTooLong, {Name()}));

  TVdbNetParams params{};
  VdbGetDefaultNetParams(params);
  params.SharedDirs[0] = '\0';
  if (netId_ == 0)
    netId_ = params.StationId;
  else
    params.StationId = netId_;
  // An empty private directory keeps the engine's per-user one.
  if (!privateDir_.empty()) CopyApiText(params.PrivateDir, sizeof params.PrivateDir, privateDir_);
  CopyApiText(params.UserName, kUserNameMax + 1, userName_);
  VdbSetNetParams(params);
  connected_ = true;
}

void TVdbDatabase::DoDisconnect() {
  disconnecting_ = true;
  try {
    for (int i = DataSetCount() - 1; i >= 0; i = std::min(i - 1, DataSetCount() - 1))
      DataSets(i)->Close();
  } catch (...) {
    disconnecting_ = false;
    throw;
  }
  disconnecting_ = false;
  VdbUnBuildRelations();
  VdbRltnCloseAll();
  connected_ = false;
  CustomConnection::DoDisconnect();
}

void TVdbDatabase::UnRegisterClient(Component* client) {
  CustomConnection::UnRegisterClient(client);
  if (DataSetCount() == 0 && connected_ && !disconnecting_) Close();
}

int16_t TVdbDatabase::CheckRelationOpen(const std::string& fileName, const std::string& password,
                                        int32_t key, uint16_t mode, OpenedWith* opened) {
  int16_t result = VdbGetRltnHdl(fileName.c_str());
  if (result > 0) return result;
  std::string currentPassword = password;
  int32_t currentKey = key;
  bool retry = false;
  bool answered = false;
  do {
    retry = false;
    VdbUnBuildRelations();
    result = VdbRltnOpen(fileName.c_str(), UpperCase(currentPassword).c_str(), currentKey, mode);
    VdbBuildRelations("");
    if (result > 0) {
      if (opened != nullptr) *opened = OpenedWith{currentPassword, currentKey};
      const int8_t table = VdbTableCreate(static_cast<int8_t>(result));
      if (table > 0) {
        const int16_t count = VdbTableGetNumFields(table);
        std::vector<std::string> targets;
        for (int16_t i = 1; i <= count; ++i) {
          TFieldSpec spec{};
          if (VdbTableGetFieldSpec(table, i, spec) < 0) continue;
          if (spec.DataType == kColLink || spec.DataType == kColRelation) targets.emplace_back(spec.Specification);
        }
        VdbTableDelete(table);
        // A linked table that cannot be opened does not stop this one. The
        // target is named without extension: a table file's is ".dat".
        for (std::string target : targets) {
          if (ExtractFileExt(target).empty()) target += ".dat";
          CheckRelationOpen(ExtractFilePath(fileName) + target, password, key, mode);
        }
      }
    } else if (result == -12) {
      currentPassword.clear();
      currentKey = 0;
      retry = false;
      passwordRefused_ = answered;
      if (OnPassword)
        OnPassword(this, fileName, currentPassword, currentKey, retry);
      else if (Registry().globalOnPassword)
        Registry().globalOnPassword(this, fileName, currentPassword, currentKey, retry);
      passwordRefused_ = false;
      answered = true;
    }
  } while (retry);
  return result;
}

void TVdbDatabase::CheckRelationsClose() {
  for (int h = 1; h <= kMaxRelations; ++h) {
    const auto rltn = static_cast<int8_t>(h);
    if (VdbRltnGetCountTables(rltn) != 0) continue;
    // The whole name is read (not a cut one), so that a long relation table
    // name still shows its extension.
    char name[kTextLen + 1] = {};
    VdbRltnGetName(rltn, name, kTextLen, true);
    if (SameText(ExtractFileExt(name), ".rel")) continue;
    VdbUnBuildRelations();
    const int16_t result = VdbRltnClose(rltn);
    VdbBuildRelations("");
    if (result < 0) VdbDatabaseErrorFmt(msg::SClosingTable, {std::string(name)}, result);
  }
}

void TVdbDatabase::CloseDataSets() {
  for (int i = DataSetCount() - 1; i >= 0; i = std::min(i - 1, DataSetCount() - 1))
    DataSets(i)->Close();
  VdbRltnCloseAll();
}

void TVdbDatabase::RefreshDataSets() {
  if (!connected_) return;
  if (VdbRegisterModifications() <= 0) return;
  for (int i = 0; i < DataSetCount(); ++i)
    if (DataSets(i)->Active()) DataSets(i)->Refresh();
}

void TVdbDatabase::Execute(const std::string&, Params*) {
  throw DatabaseError(msg::SNotImplemented);
}

// ---------------------------------------------------------------------------
// The registry.

TVdbDatabase* GetVdbDatabase(int index) {
  auto& list = Registry().list;
  if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
  return list[static_cast<size_t>(index)];
}

int DatabaseCount() { return static_cast<int>(Registry().list.size()); }

int IndexOfDatabase(const std::string& name) {
  auto& list = Registry().list;
  for (size_t i = 0; i < list.size(); ++i)
    if (CompareText(list[i]->DatabaseName(), name) == 0) return static_cast<int>(i);
  return -1;
}

TVdbDatabase* FindVdbDatabase(const std::string& name) { return GetVdbDatabase(IndexOfDatabase(name)); }

TVdbDatabase* DefaultDatabase() { return Registry().defaultDatabase.get(); }

void SetGlobalOnPassword(TVdbPasswordEvent handler) {
  Registry().globalOnPassword = std::move(handler);
}

}  // namespace vdb
