// The vocabulary of data sets: states, record-buffer modes and results,
// bookmark flags, data events, and the option sets of searches and filters.
#pragma once

#include <cstdint>

namespace vdb {

// What a data set is doing. Browse: positioned on records, nothing pending.
// Edit / Insert: the active record buffer holds a changed or new record.
// SetKey: fields read and write the key buffer of a key search. The
// temporary states (entered with a DataSet::TempState guard, no events):
// CalcFields: fields read and write the buffer being calculated; Filter:
// fields read the buffer a filter event looks at; NewValue, OldValue,
// CurValue, InternalCalc, BlockRead: kept for data sets that use them.
enum class DataSetState : uint8_t {
  Inactive,
  Browse,
  Edit,
  Insert,
  SetKey,
  CalcFields,
  Filter,
  NewValue,
  OldValue,
  CurValue,
  BlockRead,
  InternalCalc,
  Opening,
};

// Which record GetRecord reads: the one after the cursor, before it, or the
// one it stands on.
enum class GetMode : uint8_t { Next, Prior, Current };
enum class GetResult : uint8_t { OK, Bof, Eof, Error };

// Where a record buffer stands: on a record, before the first, after the
// last, or on a record being inserted.
enum class BookmarkFlag : uint8_t { Current, Bof, Eof, Inserted };

// Notifications from a data set to its data sources and their links.
enum class DataEvent : uint8_t {
  FieldChange,      // info: the Field*
  RecordChange,     // the active record's contents (info: Field* or null)
  DataSetChange,    // the buffered records changed
  DataSetScroll,    // info: by how many slots the ring moved
  LayoutChange,
  UpdateRecord,     // links write pending edits into the fields
  UpdateState,      // the state changed
  CheckBrowseMode,  // links finish what they edit
  PropertyChange,   // a property that affects the definitions changed
  FieldListChange,
};

// What an error handler of Edit, Post or Delete asks for.
enum class DataAction : uint8_t { Fail, Abort, Retry };

enum class BlobStreamMode : uint8_t { Read, Write, ReadWrite };

enum class FieldKind : uint8_t { Data, Calculated, Lookup, InternalCalc };

// Resync: rmExact (the cursor's record must still be there) and rmCenter
// (put the active record in the middle of the ring).
using ResyncMode = uint8_t;
constexpr ResyncMode kResyncExact = 1;
constexpr ResyncMode kResyncCenter = 2;

using LocateOptions = uint8_t;
constexpr LocateOptions kLocateCaseInsensitive = 1;
constexpr LocateOptions kLocatePartialKey = 2;

using FilterOptions = uint8_t;
constexpr FilterOptions kFilterCaseInsensitive = 1;
constexpr FilterOptions kFilterNoPartialCompare = 2;

// A record buffer: memory of DataSet::GetRecordSize() bytes whose layout
// belongs to the data set that allocated it.
using RecordBuffer = uint8_t*;

}  // namespace vdb
