/*
 * Keeps the registrations in call order and answers the host's lookups over them. A class is found
 * by the first entry with its exact name. Editors are searched from the newest entry back, so the
 * matching entry registered last wins, whether it names the class itself or an ancestor. Each
 * Register procedure builds entries and adds them to whichever registry the innermost
 * RegistrationScope made current.
 */
#include "design/host/Registry.h"

#include <stdexcept>

namespace vdb::design {

namespace {

// The registry the registration procedures write into: set only by a
// RegistrationScope, while the host runs a package's Register.
Registry* current = nullptr;

// Every registration procedure goes through here, so a call outside a scope raises before anything
// is added.
Registry& Current() {
  if (current == nullptr) throw std::logic_error("registration outside a package's Register");
  return *current;
}

}  // namespace

DesignObject* Registry::CreateComponent(const std::string& name) const {
  // Component and Class entries are searched together; with duplicate names the earliest wins,
  // unlike the editor lookups.
  for (const Registration& entry : entries_)
    if ((entry.kind == Registration::Kind::Component || entry.kind == Registration::Kind::Class) &&
        entry.className == name)
      return entry.create();
  return nullptr;
}

ComponentEditor* Registry::CreateComponentEditor(DesignObject& component,
                                                 Designer& designer) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->kind == Registration::Kind::ComponentEditor && component.InheritsFrom(it->className))
      return it->createComponentEditor(component, designer);
  return nullptr;
}

PropertyEditor* Registry::CreatePropertyEditor(const std::string& prop, Designer& designer,
                                               std::vector<DesignObject*> components) const {
  // The first component chooses the editor, so an empty selection has none.
  if (components.empty()) return nullptr;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->kind == Registration::Kind::PropertyEditor && it->propName == prop &&
        components.front()->InheritsFrom(it->className))
      return it->createPropertyEditor(designer, std::move(components), prop);
  return nullptr;
}

// Saving the previous registry lets scopes nest; the destructor restores it, also when Register
// raises.
RegistrationScope::RegistrationScope(Registry& registry) : previous_(current) {
  current = &registry;
}
RegistrationScope::~RegistrationScope() { current = previous_; }

void RegisterComponents(const std::string& page, const std::vector<ComponentClass>& classes) {
  // Fetched before the loop, so even an empty class list raises outside a scope.
  Registry& registry = Current();
  for (const ComponentClass& cls : classes) {
    Registration entry;
    entry.kind = Registration::Kind::Component;
    entry.page = page;
    entry.className = cls.name;
    entry.create = cls.create;
    entry.bitmapName = cls.bitmapName;
    entry.bitmap = cls.bitmap;
    registry.Add(std::move(entry));
  }
}

void RegisterClass(const ComponentClass& cls) {
  Registration entry;
  entry.kind = Registration::Kind::Class;
  entry.className = cls.name;
  entry.create = cls.create;
  Current().Add(std::move(entry));
}

void RegisterComponentEditor(const std::string& componentClass, const std::string& editorClass,
                             ComponentEditorFactory create) {
  Registration entry;
  entry.kind = Registration::Kind::ComponentEditor;
  entry.className = componentClass;
  entry.editorClass = editorClass;
  entry.createComponentEditor = create;
  Current().Add(std::move(entry));
}

void RegisterPropertyEditor(const std::string& propType, const std::string& componentClass,
                            const std::string& propName, const std::string& editorClass,
                            PropertyEditorFactory create) {
  Registration entry;
  entry.kind = Registration::Kind::PropertyEditor;
  entry.className = componentClass;
  entry.propType = propType;
  entry.propName = propName;
  entry.editorClass = editorClass;
  entry.createPropertyEditor = create;
  Current().Add(std::move(entry));
}

}  // namespace vdb::design
