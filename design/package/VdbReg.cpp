/*
 * Registers the package's classes with the host by class-name strings. Palette entries pair each
 * name with Create<T>, which constructs the matching design-time adapter. Component editors and
 * property editors are likewise bound to the class names, and for property editors also to a
 * property type and name, through template factories. Each factory returns a freshly allocated
 * object and does not keep it.
 */
#include "design/package/VdbReg.h"

#include "design/host/Registry.h"
#include "design/package/DesignedComponents.h"
#include "design/package/PaletteBitmaps.h"
#include "design/package/VdbComponentEditors.h"
#include "design/package/VdbPropertyEditors.h"

namespace vdb {

namespace {

using design::ComponentClass;
using design::DesignObject;

template <class T>
DesignObject* Create() {
  // Default-constructs the adapter; the raw pointer's owner is whoever called the factory.
  return new T();
}

// A palette entry: the class, its factory and its bitmap with `mark`.
template <class T>
ComponentClass PaletteClass(const char* name, char mark) {
  // The bitmap name comes from the class name and the bitmap from `mark`, so each letter passed
  // below must match its class.
  return {name, &Create<T>, PaletteBitmapName(name), PaletteBitmap(mark)};
}

template <class E>
design::ComponentEditor* CreateComponentEditor(DesignObject& component,
                                               design::Designer& designer) {
  return new E(component, designer);
}

template <class E>
design::PropertyEditor* CreatePropertyEditor(design::Designer& designer,
                                             std::vector<DesignObject*> components,
                                             const std::string& prop) {
  // The selected components are moved into the editor, which reads them back through GetComponent.
  return new E(designer, std::move(components), prop);
}

}  // namespace

void RegisterVdbComponents() {
  using design::RegisterComponentEditor;
  using design::RegisterComponents;
  using design::RegisterPropertyEditor;

  // Registered as a class only, with empty bitmap fields, so it can be created by name without
  // appearing on the palette.
  design::RegisterClass({"TVdbStringField", &Create<DesignedStringField>, {}, {}});
  RegisterComponents(kPalettePage, {PaletteClass<DesignedTable>("TVdbTable", 'T')});
  RegisterComponents(kPalettePage, {PaletteClass<DesignedQuery>("TVdbQuery", 'Q')});
  RegisterComponentEditor("TVdbQuery", "TVdbQueryEditor", &CreateComponentEditor<TVdbQueryEditor>);
  // Keyed to property type "TStrings" because SQL holds a list of lines; the other property
  // editors are keyed to "string".
  RegisterPropertyEditor("TStrings", "TVdbQuery", "SQL", "TVdbSQLBuilderProperty",
                         &CreatePropertyEditor<TVdbSQLBuilderProperty>);
  RegisterComponents(kPalettePage, {PaletteClass<DesignedDatabase>("TVdbDatabase", 'D'),
                                    PaletteClass<DesignedEnumValueSet>("TVdbEnumValueSet", 'E'),
                                    PaletteClass<DesignedBatchMove>("TVdbBatchMove", 'B')});
  RegisterComponentEditor("TVdbTable", "TVdbTableEditor", &CreateComponentEditor<TVdbTableEditor>);
  RegisterComponentEditor("TVdbDatabase", "TVdbDatabaseEditor",
                          &CreateComponentEditor<TVdbDatabaseEditor>);
  RegisterPropertyEditor("string", "TVdbDatabase", "Directory", "TVdbDatabaseDirectoryProperty",
                         &CreatePropertyEditor<TVdbDatabaseDirectoryProperty>);
  RegisterPropertyEditor("string", "TVdbDatabase", "PrivateDir", "TVdbDatabasePrivateDirProperty",
                         &CreatePropertyEditor<TVdbDatabasePrivateDirProperty>);
  // Keyed to TVdbDataSet rather than a concrete class; the editor casts each component to
  // DesignedDataSet and throws if the cast fails.
  RegisterPropertyEditor("string", "TVdbDataSet", "DatabaseName",
                         "TVdbDataSetDatabaseNameProperty",
                         &CreatePropertyEditor<TVdbDataSetDatabaseNameProperty>);
  RegisterPropertyEditor("string", "TVdbTable", "TableName", "TVdbTableTableNameProperty",
                         &CreatePropertyEditor<TVdbTableTableNameProperty>);
  RegisterPropertyEditor("string", "TVdbTable", "IndexName", "TVdbTableIndexNameProperty",
                         &CreatePropertyEditor<TVdbTableIndexNameProperty>);
  RegisterPropertyEditor("string", "TVdbBatchMove", "FileName", "TVdbBatchMoveFileNameProperty",
                         &CreatePropertyEditor<TVdbBatchMoveFileNameProperty>);
  // Its value list is filled through the component's DataSource and that source's DataSet.
  RegisterPropertyEditor("string", "TVdbEnumValueSet", "EnumField", "TVdbEnumFieldProperty",
                         &CreatePropertyEditor<TVdbEnumFieldProperty>);
}

}  // namespace vdb
