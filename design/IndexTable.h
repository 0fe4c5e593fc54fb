// TIndexTable: what the index definition dialog and the index manager need
// of the table whose indexes they edit: its column definitions, its index
// definitions, its file name and the index operations (add, delete,
// rebuild), the total lock around a deletion, and a progress handler. The
// table component provides them; all work on the table goes through it.
#pragma once

#include <functional>
#include <string>

#include "components/IndexDefs.h"

namespace vdb {

class TVdbFieldDefs;

class TIndexTable {
 public:
  // Progress of a long operation in percent; setting `cancel` stops it.
  using ProgressHandler = std::function<void(int percent, bool& cancel)>;

  virtual ~TIndexTable() = default;

  virtual TVdbFieldDefs& FieldDefsVdb() = 0;
  // The index definitions; Update re-reads them from the table.
  virtual IndexDefs& GetIndexDefs() = 0;
  // The path of the table's data file.
  virtual std::string TableFileName() const = 0;
  // Creates an index: `fields` is the column list ("Name;City:10") or, with
  // kIndexExpression in `options`, the expression.
  virtual void AddIndex(const std::string& name, const std::string& fields, IndexOptions options,
                        const std::string& descFields) = 0;
  virtual void DeleteIndex(const std::string& name) = 0;
  // Rebuilds the index.
  virtual void UpdateIndex(const std::string& name) = 0;
  // The table's total lock, held while an index is deleted.
  virtual void LockTableTotal() = 0;
  virtual void UnlockTableTotal() = 0;
  // Installs a progress handler and returns the previous one.
  virtual ProgressHandler SetProgressHandler(ProgressHandler handler) = 0;
};

}  // namespace vdb
