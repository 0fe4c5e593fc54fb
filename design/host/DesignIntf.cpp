/*
 * Gives the design-time bases their default behaviour. An object inherits only from its own class
 * and has no properties, and editors do nothing until overridden. A property editor reads its
 * value from the first selected component but writes it to all of them, then notifies the designer
 * once. A string-list editor offers exactly what GetValueList supplies.
 */
#include "design/host/DesignIntf.h"

#include <stdexcept>

namespace vdb::design {

DesignObject::~DesignObject() = default;
bool DesignObject::InheritsFrom(const std::string& className) const {
  // The base knows no ancestors, so a derived class must override this or the registry's editor
  // lookups by ancestor class miss it.
  return className == ClassName();
}
bool DesignObject::GetStrProp(const std::string&, std::string&) const { return false; }
bool DesignObject::SetStrProp(const std::string&, const std::string&) { return false; }
bool DesignObject::GetObjectProp(const std::string&, DesignObject*&) const { return false; }
bool DesignObject::SetObjectProp(const std::string&, DesignObject*) { return false; }

DesignDialogs::~DesignDialogs() = default;

Designer::~Designer() = default;
void Designer::Modified() { ++modified_; }

PropertyEditor::PropertyEditor(Designer& designer, std::vector<DesignObject*> components,
                               std::string propName)
    : designer_(designer), components_(std::move(components)), propName_(std::move(propName)) {
  // GetValue and GetComponent(0) rely on a first component, so an empty selection is refused here.
  if (components_.empty()) throw std::invalid_argument("a property editor needs a component");
}
PropertyEditor::~PropertyEditor() = default;
void PropertyEditor::Edit() {}
TPropertyAttributes PropertyEditor::GetAttributes() { return paMultiSelect | paRevertable; }
std::string PropertyEditor::GetValue() {
  std::string value;
  components_.front()->GetStrProp(propName_, value);
  return value;
}
void PropertyEditor::GetValues(const std::function<void(const std::string&)>&) {}
void PropertyEditor::SetValue(const std::string& value) {
  // Results are ignored, so a component without the property is skipped silently. A setter that
  // raises stops the loop before Modified is called.
  for (DesignObject* component : components_) component->SetStrProp(propName_, value);
  designer_.Modified();
}
DesignObject* PropertyEditor::GetComponent(int index) const {
  // at() throws std::out_of_range for an index outside 0 .. PropCount() - 1.
  return components_.at(static_cast<size_t>(index));
}

TPropertyAttributes StringProperty::GetAttributes() { return paMultiSelect | paRevertable; }

TPropertyAttributes DBStringProperty::GetAttributes() { return paValueList | paSortList; }
void DBStringProperty::GetValues(const std::function<void(const std::string&)>& proc) {
  std::vector<std::string> list;
  GetValueList(list);
  for (const std::string& value : list) proc(value);
}
void DBStringProperty::GetValueList(std::vector<std::string>&) {}

ComponentEditor::ComponentEditor(DesignObject& component, Designer& designer)
    : component_(component), designer_(designer) {}
ComponentEditor::~ComponentEditor() = default;
int ComponentEditor::GetVerbCount() { return 0; }
std::string ComponentEditor::GetVerb(int) { return {}; }
void ComponentEditor::ExecuteVerb(int) {}

int DataSetEditor::GetVerbCount() { return 1; }
std::string DataSetEditor::GetVerb(int index) {
  return index == 0 ? "Fields Editor..." : std::string();
}
void DataSetEditor::ExecuteVerb(int index) {
  if (index == 0) GetDesigner().hostLog.push_back("Fields Editor: " + Component().Name());
}

}  // namespace vdb::design
