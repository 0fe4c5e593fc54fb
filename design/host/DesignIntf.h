// The design-time interface that a host IDE offers to the packages it loads,
// as our host stand-in defines it: what a designed object shows of itself
// (class, name and published properties), the designer of the form being
// designed (its modified notice and the host's dialogs), and the bases of
// the property editors and component editors a package registers.
//
// This library is shared: the host and every package link the same copy, so
// its classes are one type on both sides (typeinfo and vtables live here).
// A package's own classes stay hidden inside the package; the host reaches
// them only through these bases.
//
// Texts are engine text (Windows-1252) on both sides.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#define VDB_DESIGN_API __attribute__((visibility("default")))

class QWidget;

namespace vdb::design {

// The property attribute set (16 bits) an editor gives the object inspector.
using TPropertyAttributes = uint16_t;
constexpr TPropertyAttributes paValueList = 0x0001;  // drop-down filled by GetValues
constexpr TPropertyAttributes paSubProperties = 0x0002;
constexpr TPropertyAttributes paDialog = 0x0004;  // ellipsis button calling Edit
constexpr TPropertyAttributes paMultiSelect = 0x0008;
constexpr TPropertyAttributes paAutoUpdate = 0x0010;
constexpr TPropertyAttributes paSortList = 0x0020;  // the drop-down is sorted
constexpr TPropertyAttributes paReadOnly = 0x0040;
constexpr TPropertyAttributes paRevertable = 0x0080;

// An object placed on a designed form, as the host sees it: its class, its
// name and its published properties. String properties are read and written
// as text (a string list as its lines, each followed by "\n"; a Boolean as
// "True" / "False"); class-typed properties as objects. The host owns the
// instances a package's factory creates and deletes them through this base.
class VDB_DESIGN_API DesignObject {
 public:
  DesignObject() = default;
  virtual ~DesignObject();
  DesignObject(const DesignObject&) = delete;
  DesignObject& operator=(const DesignObject&) = delete;

  virtual std::string ClassName() const = 0;
  virtual std::string Name() const = 0;
  virtual void SetName(const std::string& name) = 0;
  // Whether the object is of class `className` or derives from it.
  virtual bool InheritsFrom(const std::string& className) const;
  // The published string properties; false when there is no such property.
  // A setter may raise (the component refuses the value).
  virtual bool GetStrProp(const std::string& prop, std::string& value) const;
  virtual bool SetStrProp(const std::string& prop, const std::string& value);
  // The published class-typed properties; false when there is none of that
  // name (or it is not of a class type).
  virtual bool GetObjectProp(const std::string& prop, DesignObject*& value) const;
  virtual bool SetObjectProp(const std::string& prop, DesignObject* value);
};

// What a file chooser is opened with. `filter` has the form
// "Text (*.txt)|*.txt|..."; `defaultExt` is added to a name typed without
// one; `mustExist` asks for an existing file (open) or path (save).
struct FileDialogOptions {
  std::string caption;
  std::string filter;
  std::string defaultExt;
  std::string initialDir;
  bool mustExist = false;
};

// The host's modal boxes and choosers, as the class library shows them.
// On OK a chooser leaves the choice in `path` (on entry: the proposed file
// name) and returns true. A form of a package is shown through RunModal,
// which returns its modal result (1 OK, 2 Cancel, 6 Yes, 7 No).
class VDB_DESIGN_API DesignDialogs {
 public:
  virtual ~DesignDialogs();
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual bool AskOkCancel(const std::string& text) = 0;
  virtual bool InputBox(const std::string& caption, const std::string& prompt,
                        std::string& value) = 0;
  virtual bool ChooseOpenFile(const FileDialogOptions& options, std::string& path) = 0;
  virtual bool ChooseSaveFile(const FileDialogOptions& options, std::string& path) = 0;
  virtual bool ChooseDirectory(const std::string& caption, const std::string& root,
                               std::string& path) = 0;
  virtual int RunModal(QWidget& form) = 0;
};

// The designer of the form being designed. Modified() is the notice that the
// form changed; the stand-in counts the notices.
class VDB_DESIGN_API Designer {
 public:
  explicit Designer(DesignDialogs& dialogs) : dialogs_(dialogs) {}
  virtual ~Designer();
  Designer(const Designer&) = delete;
  Designer& operator=(const Designer&) = delete;

  virtual void Modified();
  int ModifiedCount() const { return modified_; }
  DesignDialogs& Dialogs() const { return dialogs_; }
  // What the host's own editors did (the base verbs), in order.
  std::vector<std::string> hostLog;

 private:
  DesignDialogs& dialogs_;
  int modified_ = 0;
};

// One editor of the property `PropName()` of the selected components
// (GetComponent(0) .. PropCount() - 1). The base reads and writes the
// property as a string through DesignObject.
class VDB_DESIGN_API PropertyEditor {
 public:
  PropertyEditor(Designer& designer, std::vector<DesignObject*> components, std::string propName);
  virtual ~PropertyEditor();
  PropertyEditor(const PropertyEditor&) = delete;
  PropertyEditor& operator=(const PropertyEditor&) = delete;

  virtual void Edit();
  virtual TPropertyAttributes GetAttributes();
  virtual std::string GetValue();
  virtual void GetValues(const std::function<void(const std::string&)>& proc);
  // Sets the property of every selected component.
  virtual void SetValue(const std::string& value);

  int PropCount() const { return static_cast<int>(components_.size()); }
  DesignObject* GetComponent(int index) const;
  Designer& GetDesigner() const { return designer_; }
  const std::string& PropName() const { return propName_; }

 private:
  Designer& designer_;
  std::vector<DesignObject*> components_;
  std::string propName_;
};

// The editor of a plain string property.
class VDB_DESIGN_API StringProperty : public PropertyEditor {
 public:
  using PropertyEditor::PropertyEditor;
  TPropertyAttributes GetAttributes() override;
};

// The editor of a string property naming a data-set item: a sorted value
// list that GetValueList fills.
class VDB_DESIGN_API DBStringProperty : public StringProperty {
 public:
  using StringProperty::StringProperty;
  TPropertyAttributes GetAttributes() override;
  void GetValues(const std::function<void(const std::string&)>& proc) override;
  virtual void GetValueList(std::vector<std::string>& list);
};

// The context-menu commands of one designed component.
class VDB_DESIGN_API ComponentEditor {
 public:
  ComponentEditor(DesignObject& component, Designer& designer);
  virtual ~ComponentEditor();
  ComponentEditor(const ComponentEditor&) = delete;
  ComponentEditor& operator=(const ComponentEditor&) = delete;

  virtual int GetVerbCount();
  virtual std::string GetVerb(int index);
  virtual void ExecuteVerb(int index);

  DesignObject& Component() const { return component_; }
  Designer& GetDesigner() const { return designer_; }

 private:
  DesignObject& component_;
  Designer& designer_;
};

// The host's editor of data sets: one verb, "Fields Editor...", which opens
// the host's fields editor (the stand-in records it in the designer's log).
class VDB_DESIGN_API DataSetEditor : public ComponentEditor {
 public:
  using ComponentEditor::ComponentEditor;
  int GetVerbCount() override;
  std::string GetVerb(int index) override;
  void ExecuteVerb(int index) override;
};

}  // namespace vdb::design
