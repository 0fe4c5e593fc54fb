// EVdbTableDesigner: the exception the table designer and its property
// editors raise for a value they refuse; the message says which range or
// length holds. The edited object keeps its previous value.
#pragma once

#include "components/Exceptions.h"

namespace vdb {

class EVdbTableDesigner : public Exception {
 public:
  explicit EVdbTableDesigner(const std::string& message) : Exception(message) {}
};

}  // namespace vdb
