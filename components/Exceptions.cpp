/*
 * Throws DatabaseError, putting the component's name in front when it has a non-empty one.
 */
#include "components/Exceptions.h"

#include "components/Component.h"

namespace vdb {

void RaiseDatabaseError(const std::string& message, const Component* component) {
  if (component && !component->Name().empty()) throw DatabaseError(component->Name() + ": " + message);
  throw DatabaseError(message);
}

}  // namespace vdb
