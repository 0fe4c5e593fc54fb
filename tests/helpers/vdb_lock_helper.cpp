// A second (or third) station for the lock layer's multi-process tests.
// Started by a test with the time scale as its only argument; reads one
// command per line from standard input and answers each with one line on
// standard output ("ok ..." or "err ..."). A command that waits for a lock
// answers only when it has the lock, which is how a test sees it waiting.
//
// The station works on one table, number 1, laid out like the tests' table:
// a data file with a level-3 header of `headerSize` bytes and records of
// `recordSize` bytes.
//
// Commands:
//   init STATION USER [SHARED [READONLY]]   InitNet ("-" for an empty list)
//   table DIR FILE HEADERSIZE RECORDSIZE [excl]   describe the table, open its data file
//   login | logout | openlock | checkrollback       answer "ok <NetError or result>"
//   open                  login, openlock and checkrollback, as opening a table does
//   rlock | wlock | endread | endwrite | unlock (every level held)
//   rewlock               releases the write lock and asks for it again at once
//   tryread | trywrite | try1write                answer "ok 1" when granted
//   edit N | endedit | testedit OLD NEW           edit answers "ok 1" when refused
//   flag auto|memo on|off [bump]
//   tx | put RECNO BYTE | commit | rollback      transaction; put overwrites or appends
//   crash-in-transaction RECNO BYTE ...          tx and puts, then answers and waits to be killed
//   send | sendlong | purge | users | state | updates | pid | exit
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EngineStart.h"
#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/VdbRelation.h"
#include "tests/helpers/HelperProtocol.h"

namespace {

using namespace vdb;
using test::Answer;
using test::Ok;

constexpr FNr kT = 1;
int updates = 0;

void CountingUpdate(FNr t, int32_t cc, int32_t rc, uint16_t) {
  ++updates;
  DF[t]->LastChange = cc;
  DF[t]->RecordCount = rc;
}

void CloseTable() {
  TVdbRelation* d = DF[kT];
  if (d == nullptr) return;
  DropOpenLock(kT);
  if (d->DataFile != nullptr) {
    CloseLowFile(*d->DataFile);
    delete d->DataFile;
  }
  if (d->ControlFile != nullptr) {
    CloseLowFile(*d->ControlFile);
    delete d->ControlFile;
  }
  if (d->MoveLog != nullptr) {
    CloseLowFile(*d->MoveLog);
    delete d->MoveLog;
  }
  CloseLowFile(d->Journal);
  delete d;
  DF[kT] = nullptr;
  FilesOffen = 0;
}

void WriteRecordCount(TVdbRelation& d) {
  uint8_t b[4];
  EncodeInt32(b, d.RecordCount);
  WriteNBytes(*d.DataFile, GetFilePosRecordCount(kT), 4, b, 0);
}

void Put(int32_t recNo, int byte) {
  TVdbRelation& d = *DF[kT];
  JournalRecord(kT, recNo);
  std::vector<uint8_t> rec(d.RecordSize, static_cast<uint8_t>(byte));
  WriteNBytes(*d.DataFile, d.HeaderSize + static_cast<int64_t>(recNo - 1) * d.RecordSize,
              d.RecordSize, rec.data(), 0);
  if (recNo > d.RecordCount) {
    d.RecordCount = recNo;
    WriteRecordCount(d);
  }
}

std::string List(const std::string& s) { return s == "-" ? std::string() : s; }

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  TVdbRelation* d = DF[kT];
  if (cmd == "exit") {
    CloseTable();
    Answer("ok 0");
    return false;
  }
  if (cmd == "init") {
    int32_t station = 0;
    std::string user, shared = "-", readOnly = "-";
    in >> station >> user >> shared >> readOnly;
    InitNet(station, user, List(shared), List(readOnly), "");
    Ok(0);
    return true;
  }
  if (cmd == "table") {
    std::string dir, file, mode;
    uint32_t headerSize = 0, recordSize = 0;
    in >> dir >> file >> headerSize >> recordSize >> mode;
    CloseTable();
    auto* rel = new TVdbRelation();
    rel->Level = 3;
    rel->Directory = dir.back() == '/' ? dir : dir + "/";
    rel->FileName = file;
    rel->HeaderSize = headerSize;
    rel->RecordSize = static_cast<uint16_t>(recordSize);
    rel->OpenMode = mode == "excl" ? 0x100 : 0;
    rel->FileMode = 2;
    DF[kT] = rel;
    FilesOffen = 1;
    rel->DataFile = new LowFile();
    ResetLowFile(*rel->DataFile, rel->Directory + file, kModeReadWrite);
    if (IO_Error != 0) {
      Answer("err " + std::to_string(IO_Error));
      return true;
    }
    uint8_t b[4];
    ReadNBytes(*rel->DataFile, GetFilePosRecordCount(kT), 4, b, 0);
    rel->RecordCount = DecodeInt32(b);
    Ok(0);
    return true;
  }
  if (cmd == "pid") {
    Ok(static_cast<long>(::getpid()));
    return true;
  }
  if (d == nullptr) {
    Answer("err no table");
    return true;
  }
  if (cmd == "login") {
    LogIn(kT);
    Ok(NetError);
  } else if (cmd == "logout") {
    LogOut(kT);
    Ok(NetError);
  } else if (cmd == "openlock") {
    Ok(TakeOpenLock(kT));
  } else if (cmd == "checkrollback") {
    CheckRollBack(kT);
    Ok(NetError);
  } else if (cmd == "open") {
    LogIn(kT);
    if (NetError != 0) {
      Answer("err " + std::to_string(NetError));
      return true;
    }
    const int16_t guard = TakeOpenLock(kT);
    if (guard != 0) {
      LogOut(kT);  // the open fails: the table is closed again
      Answer("err " + std::to_string(guard));
      return true;
    }
    CheckRollBack(kT);
    Ok(NetError);
  } else if (cmd == "rlock") {
    WaitRead(kT);
    Ok(NetError);
  } else if (cmd == "wlock") {
    WaitWrite(kT);
    Ok(NetError);
  } else if (cmd == "rewlock") {
    EndWrite(kT);
    WaitWrite(kT);
    Ok(NetError);
  } else if (cmd == "endread") {
    EndRead(kT);
    Ok(NetError);
  } else if (cmd == "endwrite") {
    EndWrite(kT);
    Ok(NetError);
  } else if (cmd == "unlock") {
    while (d->WriteLocks > 0) EndWrite(kT);
    while (d->ReadLocks > 0) EndRead(kT);
    Ok(NetError);
  } else if (cmd == "tryread") {
    Ok(CheckRead(kT) ? 1 : 0);
  } else if (cmd == "trywrite") {
    Ok(CheckWrite(kT) ? 1 : 0);
  } else if (cmd == "try1write") {
    Ok(Check1Write(kT) ? 1 : 0);
  } else if (cmd == "edit") {
    in >> d->CurrentRecord;
    Ok(CheckEdit(kT) ? 1 : 0);
  } else if (cmd == "endedit") {
    EndEdit(kT);
    Ok(NetError);
  } else if (cmd == "testedit") {
    int32_t from = 0, to = 0;
    in >> from >> to;
    TestEdit(kT, from, to);
    Ok(0);
  } else if (cmd == "flag") {
    std::string which, state, bump;
    in >> which >> state >> bump;
    SetFlag(kT, which == "auto" ? F_Auto : F_Memo, state == "on", bump == "bump");
    Ok(NetError);
  } else if (cmd == "tx") {
    Ok(StartTransAktion(kT));
  } else if (cmd == "put") {
    int32_t recNo = 0;
    int byte = 0;
    in >> recNo >> byte;
    Put(recNo, byte);
    Ok(IO_Error);
  } else if (cmd == "commit") {
    Ok(EndTransAktion(kT));
  } else if (cmd == "rollback") {
    const int16_t r = StartRollBack(kT);
    EndTransAktion(kT);
    Ok(r);
  } else if (cmd == "crash-in-transaction") {
    StartTransAktion(kT);
    int32_t recNo = 0;
    int byte = 0;
    while (in >> recNo >> byte) Put(recNo, byte);
    // The held records reach the file (the journal ahead of them), as when
    // a long transaction fills the memory it may hold.
    (void)WriteGatheredNow(*d->DataFile);
    Ok(0);
    // Stays in the transaction until the test kills this process.
  } else if (cmd == "send") {
    SendFiles();
    Ok(0);
  } else if (cmd == "sendlong") {
    SendLong();
    Ok(0);
  } else if (cmd == "purge") {
    PurgeDeadStations(kT);
    Ok(NetError);
  } else if (cmd == "users") {
    Ok(NetUsers(kT));
  } else if (cmd == "updates") {
    Ok(updates);
  } else if (cmd == "state") {
    Answer("ok " + std::to_string(d->ReadLocks) + " " + std::to_string(d->WriteLocks) + " " +
           std::to_string(d->Shared ? 1 : 0) + " " + std::to_string(d->SlotOffset) + " " +
           std::to_string(d->RecordCount));
  } else {
    Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vdb::StartEngine();
  if (argc > 1) vdb::SetTimeScale(std::atof(argv[1]));
  vdb::UpdateFile = CountingUpdate;
  vdb::test::ServeLines(Run);
  CloseTable();
  vdb::StopEngine();
  return 0;
}
