// Memo files: the texts of a table's memo columns.
//
// A memo column's record field holds the number of the memo's first block;
// the text lives in the table's memo file (".mmo") as a chain of 256-byte
// blocks, with a free list through which freed blocks are reused (the file
// never shrinks). Block 0 is the header. This unit creates, opens and closes
// memo files, reads a memo into a text line list or a string, writes one from
// either, frees and copies memos and streams a memo in pieces. The on-disk
// layout is read and written only here (doc/file-formats.md, "Memo files").
//
// Two layers: the file-level routines work on a TMemoFileView (a LowFile
// with its key, link width, character set and damaged flag); the routines
// named by table number build that view from the open-table descriptor
// of t and work on its memo file, its record buffer and its MemoDamaged flag.
//
// Every change of the chains and the free list, and every read of a chain,
// runs under the lock layer's table flag F_Memo of the view's table
// (nestable; nothing for a table that is not shared).
//
// Damage: a chain that runs into itself, leaves the block range, ends before
// its terminator or points past the end of the file, and a header or free
// list that cannot be right, mark the file damaged, set MemoError 1 and record
// engine error 112 ("Memo file is damaged"). While the flag is set, writing is
// refused and freeing does nothing. A read or write that fails is only the
// failure of the routine that met it (MemoError the file layer's code): it
// marks nothing, and the next routine reads the file again.
//
// A chain is not written while host code inside a bulk call on the table
// asks (BulkRefuses, BulkCall.h): MemoError kErrBulkCallRuns.
//
// All state is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/BlockChains.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/VdbText.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Layout constants.

constexpr int32_t kMemoBlockSize = 256;          // bytes per block
constexpr int32_t kMaxMemoBlock = 8388607;       // highest block number
constexpr int32_t kMaxShortMemoBlock = 65535;    // with 2-byte links
constexpr int32_t kSysTextLink = 2147483647;     // the link that means RAMTEXT
constexpr uint8_t kMemoEndByte = 26;             // fills blocks; ends a memo
constexpr int16_t kMemoDamagedError = 112;       // engine error "Memo file is damaged"
constexpr int16_t kMemoDoubleFree = 33;          // MemoError: chain already free

// One raw block as stored (link, then text bytes).
using TMemoBlock = std::array<uint8_t, kMemoBlockSize>;

// ---------------------------------------------------------------------------
// Module state.

// Result of the last operation: 0; the file layer's I/O error; 1 a block
// number out of range or a damaged file; 33 a chain to be freed that is free
// already; -1 a file with 2-byte links that can grow no further.
extern int16_t MemoError;
// Chains are freed only while this is set (initially true).
extern bool DoMemoKill;

// ---------------------------------------------------------------------------
// File level.

// A memo file as the file-level routines see it. Not owning: the LowFile
// and the flag belong to the caller (the descriptor for an open table).
struct TMemoFileView {
  LowFile* File = nullptr;
  int32_t Key = 0;          // cipher key of every block; 0 none
  uint16_t LinkSize = 4;    // 2 or 4 bytes per link
  bool Level1 = false;      // texts stored in code page 850
  bool* Damaged = nullptr;  // the damaged flag; may be null
  FNr Table = 0;            // for the F_Memo flag and deferred frees; 0 none
};

// Creates (or truncates) the file at path with rights 0660 and writes a new
// header (NextBlock 1, UsedBlocks 0); the file is closed again. Result and
// MemoError: the I/O result.
int16_t CreateMemoFile(const std::string& path, int32_t key, uint16_t linkSize);
// Reads the header. False (MemoError set) when it cannot be read.
bool ReadMemoHeader(TMemoFileView& v, int32_t& next, int32_t& used);
// The header is consistent with the file: 1 <= NextBlock <= UsedBlocks + 1,
// and the file holds at least NextBlock blocks. Sets the flag when not.
bool CheckMemoFile(TMemoFileView& v);

// Reads the memo at link into a new list (list := nullptr first; a list it
// held is not freed). Link kSysTextLink reads RAMTEXT. Result MemoError.
int16_t MemoToList(TMemoFileView& v, int32_t link, PTextZeile& list);
// Writes list as a new chain; newLink := its first block, 0 for an empty
// list. Nothing else is freed. On failure newLink := 0 and the header is
// left as it was. Result MemoError.
int16_t ListToMemo(TMemoFileView& v, const TTextZeile* list, int32_t& newLink);
// The memo as one string (see GetMemoStr). Result MemoError.
int16_t MemoToString(TMemoFileView& v, int32_t link, std::string& s, int32_t maxLen,
                     bool crToBlank);
// Writes s as a new chain (CR dropped, LF stored as a hard line end).
// newLink := its first block, 0 for the empty s. Result MemoError.
int16_t StringToMemo(TMemoFileView& v, const std::string& s, int32_t& newLink);
// Frees the chain at link (see KillMemoNew), ignoring DoMemoKill and the
// deferral. Result MemoError.
int16_t FreeMemoChain(TMemoFileView& v, int32_t link);

// ---------------------------------------------------------------------------
// Deferred frees. While a transaction runs on table t, chains that a change
// replaces or deletes are only noted, and freed at commit; chains written
// during the deferral are noted too, and freed again when the transaction is
// aborted (the roll-back restores records that point to the old chains). A
// chain written and replaced within the same deferral is freed at once.

void BeginMemoDeferral(FNr t);
bool MemoDeferralActive(FNr t);
// Frees the noted old chains; ends the deferral. Result MemoError of the
// first failure, else 0.
int16_t CommitMemoDeferral(FNr t);
// Frees the chains written during the deferral; ends it.
int16_t AbortMemoDeferral(FNr t);
// Ends the deferral on t and frees nothing: its table closes with the
// transaction open, which the next opening of the journal rolls back (the
// chains it replaced are the restored records' again; those it wrote stay
// unused, room lost rather than a chain freed under a record).
void DropMemoDeferral(FNr t);
// A mark inside the deferral on t (TChainDeferrals::Mark), its merge into
// what is around it, and the roll-back to it, which frees the chains
// written since (result the MemoError of the first failure, else 0).
TChainDeferrals::TMark MarkMemoDeferral(FNr t);
void MergeMemoMark(FNr t, const TChainDeferrals::TMark& m);
int16_t RollBackMemoDeferral(FNr t, const TChainDeferrals::TMark& m);

// ---------------------------------------------------------------------------
// Table level. t is an open table; c a memo column (1-based).

// The memo file's name: the data file's directory and base name, ".mmo".
std::string MemoFileName(FNr t);
// Creates the memo file of a new table with its header and closes it.
void NewMemoFile(FNr t);
// Gives every block of table t's open memo file up in place (the header
// names none, the file is cut to it), its block links kept: 0, or the
// error of a header that could not be written (the file then keeps its
// chains and stays sound).
int16_t EmptyMemoFile(FNr t);
// Opens the memo file (a new LowFile in the descriptor) and checks it.
void OpenMemoFile(FNr t);
// Closes it and frees its LowFile.
void CloseMemoFile(FNr t);
// Reads the header's NextBlock and UsedBlocks.
void UpdateMemoFile(FNr t, int32_t& nextBlock, int32_t& usedBlocks);
// The block's text area holds a 0 or a 26.
bool IsLastMemoBlock(const TMemoBlock& block, bool fourByteLinks);

// Reads a memo into a new list (list := nullptr first). flag is not used.
void Memo2TL(FNr t, int32_t link, PTextZeile& list, bool flag);
// Replaces the memo at link by the list and frees the list. On success link
// := the new first block (0 for an empty list) and, when c > 0, it is stored
// in column c of the record buffer; then the old chain is freed. On failure
// link, the record and the old chain stay. Result MemoError.
int16_t TL2MemoNew(FNr t, uint16_t c, int32_t& link, PTextZeile& list);
// Frees a memo's blocks (only while DoMemoKill; noted instead during a
// deferral). A chain that is free already is refused: MemoError 33 and
// engine error 112, nothing changes.
void KillMemoNew(FNr t, int32_t link);
// The memo of column c of the record buffer as one string: 26 ends it, LF
// becomes a blank, CR a blank when crToBlank. maxLen < 0: no limit; 0: 255;
// when s reaches maxLen characters its last three become "...". Result
// MemoError: after a failure s holds what was read before it.
int16_t GetMemoStr(FNr t, uint16_t c, std::string& s, int32_t maxLen, bool crToBlank);
// Replaces the memo of column c (its link taken from the record buffer) by
// s and stores the new link in column c of rec. Result MemoError; 1 when the
// file is damaged. A column holding the RAMTEXT link raises EAssertionFailed
// ("Invalid memo index in SetMemoStr").
int16_t SetMemoStr(FNr t, uint16_t c, uint8_t* rec, const std::string& s);
// SetMemoStr for a text as GetMemoStr gives it or a text file holds it: a
// CR LF pair, a lone CR and a lone LF each become one hard line end, so a
// memo read out and written back keeps its lines.
int16_t SetMemoText(FNr t, uint16_t c, uint8_t* rec, const std::string& s);
// Length of the memo of column c as streaming counts it.
int32_t MemoLength(FNr t, uint16_t c);
// Copies a memo into dst's memo file; the new link (0 for an empty memo or
// on failure). The old content of dst is not freed.
int32_t CopyMemoNew(FNr src, FNr dst, int32_t link);

// Streaming (one transfer at a time per process). Reading: the memo's
// length (line lengths plus one per hard or soft line end), or -1 when it
// could not be read whole (MemoError; nothing to read then); then bytes
// (lines, LF after a hard line, a blank after a soft one); the count copied.
int32_t InitMemoGet(FNr t, int32_t link);
int16_t GetNBytes(int16_t count, void* buf);
void ExitMemoGet();
// Writing: 0, -1 when the file is damaged, kErrBulkCallRuns when a bulk
// call refuses it (BulkRefuses); bytes turned into lines
// (wrapped after 70 characters); then the new link, written with TL2MemoNew.
int16_t InitMemoPut(FNr t);
int16_t PutNBytes(int16_t count, const void* buf);
int32_t ExitMemoPut(FNr t, int32_t& link);

// One raw block with the given key; the file layer's I/O result. No range
// check.
int32_t ReadMemoBlock(FNr t, int32_t key, int32_t blockNo, TMemoBlock& block);
int32_t WriteMemoBlock(FNr t, int32_t key, int32_t blockNo, const TMemoBlock& block);

// The link stored in column c of rec (2 or 4 bytes by the column's size),
// and storing one.
int32_t GetMemoLink(FNr t, uint16_t c, const uint8_t* rec);
void PutMemoLink(FNr t, uint16_t c, uint8_t* rec, int32_t link);

}  // namespace vdb
