// Blob files: the byte data of a table's blob columns.
//
// A blob column's record field holds the number of the blob's first block;
// the bytes live in the table's blob file (".blb") as a chain of blocks of
// the file's block size (at most 1024 bytes, 512 for new files), with a free
// list through which freed blocks are reused (the file never shrinks).
// Block 0 is the header. This unit creates, opens and closes blob files,
// streams a blob in and out in pieces, frees and copies blobs, stores
// references to outside files, and copies a blob file with a new block size.
// The on-disk layout is read and written only here (doc/file-formats.md,
// "Blob files").
//
// Two layers, as for memos: file-level routines on a TBlobFileView; routines
// by table number on that open table (its BlobFile, BlobBlockSize, BlobDamaged, key
// and record buffer).
//
// Damage: a chain that runs into itself, leaves the file or claims more
// bytes than the file can hold, and a header that cannot be right, mark the
// file damaged, set BlobError 1 and record engine error 113 ("Blob file is
// damaged"). While the flag is set, writing is refused and freeing does
// nothing. A read or write that fails is only the failure of the routine
// that met it (BlobError the file layer's code) and marks nothing. A blob is not written while host code inside a bulk call on the
// table asks (BulkRefuses, BulkCall.h): BlobError kErrBulkCallRuns.
//
// A linked-file blob stores a file name only; nothing here opens that file.
// ReadLinkedFile is the one way to read such a file on a caller's behalf.
//
// All state is process-global and used from one thread at a time; one read
// and one write may be active at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/BlockChains.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Layout constants and results.

constexpr int32_t kBlobHeaderSize = 12;       // NextBlock, UsedBlocks, BlockSize
constexpr int32_t kBlobBufferSize = 1024;     // largest block size
constexpr int32_t kMinBlobBlockSize = 16;     // smallest block size accepted
constexpr int32_t kOldBlobBlockSize = 256;    // a stored block size of 0
constexpr int32_t kBlobPiece = 32767;         // whole-blob routines move this much at once
constexpr int16_t kBlobDamagedError = 113;    // engine error "Blob file is damaged"
constexpr int16_t kBlobNoWrite = -12;         // PutNBytesToBlob without InitBlobPut
constexpr int16_t kBlobNoRecordWalk = -1;     // ConvertBlob: no record walk installed
constexpr int32_t kLinkBadExtension = -1;     // AppendNewLink: extension without a kind
constexpr int32_t kLinkWriteFailed = -2;      // AppendNewLink: header or block failure
// NEWBLOB.BLB: the copy that ConvertBlob makes in the table's directory.
constexpr const char* kNewBlobFileName = "NEWBLOB.BLB";
// Largest linked file that ReadLinkedFile reads by default, bytes.
constexpr int64_t kMaxLinkedFileSize = 64 * 1024 * 1024;

// Result of the last operation: 0; the file layer's I/O error; 1 a damaged
// file (or a refused double free).
extern int16_t BlobError;

// ---------------------------------------------------------------------------
// File level.

// A blob file as the file-level routines see it. Not owning.
struct TBlobFileView {
  LowFile* File = nullptr;
  int32_t Key = 0;          // cipher key; 0 none
  int32_t BlockSize = 512;  // BS
  bool* Damaged = nullptr;  // the damaged flag; may be null
  FNr Table = 0;            // for F_Memo and deferred frees; 0 none
};

// Creates (or truncates) the file with rights 0660 and writes a new header
// (NextBlock 1, UsedBlocks 0, blockSize); closed again. A block size
// outside kMinBlobBlockSize..kBlobBufferSize gives 1 and creates nothing.
// Result and BlobError: the I/O result.
int16_t CreateBlobFile(const std::string& path, int32_t key, int32_t blockSize);
// Reads the 12-byte header; a stored block size of 0 reads as 256.
bool ReadBlobHeader(TBlobFileView& v, int32_t& next, int32_t& used, int32_t& blockSize);
// Takes the block size from the header into v and checks the header
// against the file; sets the flag when it cannot be right.
bool CheckBlobFile(TBlobFileView& v);
// A whole blob into data. Result BlobError.
int16_t ReadBlob(TBlobFileView& v, int32_t link, std::string& data);
// Writes data as a new blob; newLink := its first block (0 for no data).
// Nothing is freed. Result BlobError.
int16_t WriteBlob(TBlobFileView& v, const void* data, int32_t size, int32_t& newLink);
// Frees the blob at link (see KillBlob), ignoring the deferral.
int16_t FreeBlobChain(TBlobFileView& v, int32_t link);
// Copies the blobs at links from src into a new file at newPath with the
// given block size and key, blob by blob. Every blob keeps the number of
// its first block, so record fields stay valid; its other blocks are taken
// from its old chain, then from the end of the file; every block no blob
// uses is free. A damaged or overlapping chain stops the copy (BlobError 1,
// the new file is removed). Result BlobError.
int16_t ConvertBlobFile(TBlobFileView& src, const std::vector<int32_t>& links,
                        const std::string& newPath, int32_t newBlockSize, int32_t newKey);

// Reads an outside file named by a linked-file blob: only a regular file
// (checked before and after opening), at most maxSize bytes. Result 0; the
// file layer's error when it cannot be opened or read; 1 when it is no
// regular file or larger than maxSize (data then empty).
int16_t ReadLinkedFile(const std::string& name, std::string& data,
                       int64_t maxSize = kMaxLinkedFileSize);

// ---------------------------------------------------------------------------
// Deferred frees (as for memos, VdbMemos.h): while a transaction runs on
// table t, replaced and deleted blobs are freed at commit, blobs written
// during it at abort.

void BeginBlobDeferral(FNr t);
bool BlobDeferralActive(FNr t);
int16_t CommitBlobDeferral(FNr t);
int16_t AbortBlobDeferral(FNr t);
// Ends the deferral on t and frees nothing (see DropMemoDeferral).
void DropBlobDeferral(FNr t);
// A mark inside the deferral on t (TChainDeferrals::Mark), its merge into
// what is around it, and the roll-back to it, which frees the chains
// written since (result the BlobError of the first failure, else 0).
TChainDeferrals::TMark MarkBlobDeferral(FNr t);
void MergeBlobMark(FNr t, const TChainDeferrals::TMark& m);
int16_t RollBackBlobDeferral(FNr t, const TChainDeferrals::TMark& m);

// ---------------------------------------------------------------------------
// Table level. t is an open table; c a blob column (1-based).

// The blob file's name: the data file's directory and base name, ".blb".
std::string BlobFileName(FNr t);
// Creates the blob file of a new table (block size DefBlobBlockSize), closed.
void NewBlobFile(FNr t);
// Gives every block of table t's open blob file up in place, its block size
// kept, as EmptyMemoFile does.
int16_t EmptyBlobFile(FNr t);
// Opens the blob file, takes its block size, checks it. A header that
// cannot be read leaves the file closed (BlobFile null, BlobError the
// file layer's code): the next open tries again.
void OpenBlobFile(FNr t);
void CloseBlobFile(FNr t);

// Streaming read: the blob's total length (0 for link 0), or -1 when it
// cannot be read (BlobError); then at most count bytes per call, never past
// the total length, or -1 when a block cannot be read (BlobError: the
// bytes of that call are not delivered, and no later call delivers any);
// then the end.
int32_t InitBlobGet(FNr t, int32_t link);
int16_t GetNBytesFromBlob(int16_t count, void* buf);
void ExitBlobGet();
// The whole blob of column c of the record buffer. Result BlobError.
int16_t GetBlobData(FNr t, uint16_t c, std::string& s);

// Streaming write of a blob of size bytes that replaces oldLink: 0, or 1
// when the file is damaged. oldLink is freed only when ExitBlobPut
// succeeds. PutNBytesToBlob: count, -12 without an active write, or the
// 1-based position of the byte whose block could not be written.
// ExitBlobPut: the new first block (0 for size 0, on error, or without an
// active write); a blob shorter than announced gets its true length.
int16_t InitBlobPut(FNr t, int32_t oldLink, int32_t size);
int16_t PutNBytesToBlob(int16_t count, const void* buf);
int32_t ExitBlobPut();
// Replaces the blob of column c (old link from the record buffer) by size
// bytes and stores the new link in column c of rec. Result BlobError.
int16_t SetBlobData(FNr t, uint16_t c, uint8_t* rec, const void* data, int32_t size);
// Frees a blob's blocks (noted instead during a deferral). Nothing for link
// 0 or a damaged file; a blob that is free already is refused (BlobError
// 1, engine error 113, nothing changes).
void KillBlob(FNr t, int32_t link);
// Copies a blob into dst's blob file; the new link, 0 for an empty blob or
// on failure (dst's header then stays as it was).
int32_t CopyBlob(FNr src, FNr dst, int32_t link);
// Replaces oldLink by a linked-file blob naming fileName (at most 255
// bytes). kind 0: taken from the extension. The new link; -1 for an
// extension without a kind; -2 when the header cannot be read or the block
// cannot be written (or the name does not fit in one block).
int32_t AppendNewLink(FNr t, int32_t oldLink, const std::string& fileName, uint16_t kind);
// The file name of the linked-file blob of column c; '' for an embedded
// blob; name unchanged for link 0 or a damaged file.
void GetBlobName(FNr t, uint16_t c, std::string& name);
// Kind of a file name by its upper-cased extension (1 BMP/DIB, 2 PCX, 3
// WAV, 4 WMF, 5 GIF, 6 JPG/JPEG); 0 for another.
uint16_t BlobKindOf(const std::string& fileName);

// Copies the blob file into NEWBLOB.BLB in the table's directory with a new
// block size, blob by blob (ConvertBlobFile); the blobs are found through
// ForEachBlobLink. Replacing the table's blob file by the copy is the
// caller's work; the record fields need no change.
void ConvertBlob(FNr t, int32_t newBlockSize);

// The record layer's walk over the blob links of a table: calls visit(ctx,
// link) for the link in every blob column of every record. Returns false
// when it cannot walk. The default returns false (no record layer yet);
// ConvertBlob then sets BlobError -1 and creates nothing.
using TBlobLinkVisit = void (*)(void* ctx, int32_t link);
using TForEachBlobLink = bool (*)(FNr t, TBlobLinkVisit visit, void* ctx);
extern TForEachBlobLink ForEachBlobLink;
bool NoBlobLinkWalk(FNr t, TBlobLinkVisit visit, void* ctx);

// The link stored in column c of rec (4 bytes), and storing one.
int32_t GetBlobLink(FNr t, uint16_t c, const uint8_t* rec);
void PutBlobLink(FNr t, uint16_t c, uint8_t* rec, int32_t link);

}  // namespace vdb
