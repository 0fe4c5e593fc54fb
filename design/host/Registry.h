// The host's registry of what packages register: component classes with
// their palette page, persistent classes, component editors and property
// editors, each recorded in the order of the calls. The registration
// procedures (RegisterComponents, ...) are the ones a package's Register
// calls; they write into the registry the host made current with a
// RegistrationScope while it runs that Register. A call outside any scope
// raises std::logic_error (no package may register on its own).
//
// The factories point into the package: a registry must be cleared before
// its package is unloaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/host/DesignIntf.h"

namespace vdb::design {

// Creates a new instance of a registered class; the caller owns it.
using ComponentFactory = DesignObject* (*)();
// Creates the editor of `prop` of the selected components.
using PropertyEditorFactory = PropertyEditor* (*)(Designer& designer,
                                                  std::vector<DesignObject*> components,
                                                  const std::string& prop);
using ComponentEditorFactory = ComponentEditor* (*)(DesignObject& component, Designer& designer);

// A registered class. A component on the palette brings its palette
// bitmap: a device-independent bitmap (header, colour table, pixel rows; no
// file header) and the resource name it goes by.
struct ComponentClass {
  std::string name;
  ComponentFactory create = nullptr;
  std::string bitmapName;
  std::vector<uint8_t> bitmap;
};

// One registration, in the order it was made.
struct Registration {
  enum class Kind { Component, Class, ComponentEditor, PropertyEditor };
  Kind kind = Kind::Component;
  std::string page;            // palette page (components)
  std::string className;       // the registered or edited class
  std::string propType;        // property type (property editors)
  std::string propName;        // property name (property editors)
  std::string editorClass;     // editor class name (both editor kinds)
  std::string bitmapName;      // palette bitmap (components)
  std::vector<uint8_t> bitmap;
  ComponentFactory create = nullptr;
  ComponentEditorFactory createComponentEditor = nullptr;
  PropertyEditorFactory createPropertyEditor = nullptr;
};

class VDB_DESIGN_API Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::vector<Registration>& Entries() const { return entries_; }
  void Add(Registration entry) { entries_.push_back(std::move(entry)); }
  void Clear() { entries_.clear(); }

  // A new instance of the registered class `name` (component or persistent
  // class); nullptr when no such class is registered.
  DesignObject* CreateComponent(const std::string& name) const;
  // The editor the context menu uses for `component`: the one registered
  // last for a class the component inherits from; nullptr when none is.
  ComponentEditor* CreateComponentEditor(DesignObject& component, Designer& designer) const;
  // The editor the object inspector uses for property `prop` of the
  // selected components (chosen by the first): the one registered last for
  // that property of a class it inherits from; nullptr when none is.
  PropertyEditor* CreatePropertyEditor(const std::string& prop, Designer& designer,
                                       std::vector<DesignObject*> components) const;

 private:
  std::vector<Registration> entries_;
};

// Makes `registry` the target of the registration procedures for its life.
class VDB_DESIGN_API RegistrationScope {
 public:
  explicit RegistrationScope(Registry& registry);
  ~RegistrationScope();
  RegistrationScope(const RegistrationScope&) = delete;
  RegistrationScope& operator=(const RegistrationScope&) = delete;

 private:
  Registry* previous_;
};

// The registration procedures a package calls from its Register.
VDB_DESIGN_API void RegisterComponents(const std::string& page,
                                       const std::vector<ComponentClass>& classes);
VDB_DESIGN_API void RegisterClass(const ComponentClass& cls);
VDB_DESIGN_API void RegisterComponentEditor(const std::string& componentClass,
                                            const std::string& editorClass,
                                            ComponentEditorFactory create);
VDB_DESIGN_API void RegisterPropertyEditor(const std::string& propType,
                                           const std::string& componentClass,
                                           const std::string& propName,
                                           const std::string& editorClass,
                                           PropertyEditorFactory create);

}  // namespace vdb::design
