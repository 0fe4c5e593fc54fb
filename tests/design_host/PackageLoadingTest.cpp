// The package as a shared library: what it exports, what its registration
// records in the host's registry, the instances of every registered class,
// and unloading and loading it again in one process.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

#include "tests/design_host/HostTestUtil.h"

namespace vdb::design::test {
namespace {

using Kind = Registration::Kind;

// The dynamic symbols the package defines, as nm lists them.
std::set<std::string> ExportedSymbols(const std::string& file) {
  std::set<std::string> symbols;
  const std::string command = "nm -D --defined-only '" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe) != nullptr) {
    // "<address> <type> <name>"
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t space = text.rfind(' ');
    if (space == std::string::npos || space < 2) continue;
    const char type = text[space - 1];
    // Absolute symbols and the linker's markers of the data segment's ends
    // are not entry points.
    if (type == 'A') continue;
    const std::string name = text.substr(space + 1);
    if (name == "_init" || name == "_fini" || name == "__bss_start" || name == "_edata" ||
        name == "_end")
      continue;
    symbols.insert(name);
  }
  pclose(pipe);
  return symbols;
}

TEST(PackageLoading, ExportsOnlyItsEntryPoints) {
  const std::set<std::string> expected = {"Initialize", "Finalize", "GetPackageInfoTable",
                                          "VdbReg_Register", "TableDesigner_Register"};
  EXPECT_EQ(ExportedSymbols(PackageFile()), expected);
}

// What one registration says, in a comparable form.
std::string Describe(const Registration& entry) {
  switch (entry.kind) {
    case Kind::Component: return "component " + entry.page + " " + entry.className;
    case Kind::Class: return "class " + entry.className;
    case Kind::ComponentEditor: return "component editor " + entry.className + " " + entry.editorClass;
    case Kind::PropertyEditor:
      return "property editor " + entry.propType + " " + entry.className + "." + entry.propName +
             " " + entry.editorClass;
  }
  return {};
}

void ExpectRegistrations(const Registry& registry) {
  const std::vector<std::string> expected = {
      "class TVdbStringField",
      "component VireoDB TVdbTable",
      "component VireoDB TVdbQuery",
      "component editor TVdbQuery TVdbQueryEditor",
      "property editor TStrings TVdbQuery.SQL TVdbSQLBuilderProperty",
      "component VireoDB TVdbDatabase",
      "component VireoDB TVdbEnumValueSet",
      "component VireoDB TVdbBatchMove",
      "component editor TVdbTable TVdbTableEditor",
      "component editor TVdbDatabase TVdbDatabaseEditor",
      "property editor string TVdbDatabase.Directory TVdbDatabaseDirectoryProperty",
      "property editor string TVdbDatabase.PrivateDir TVdbDatabasePrivateDirProperty",
      "property editor string TVdbDataSet.DatabaseName TVdbDataSetDatabaseNameProperty",
      "property editor string TVdbTable.TableName TVdbTableTableNameProperty",
      "property editor string TVdbTable.IndexName TVdbTableIndexNameProperty",
      "property editor string TVdbBatchMove.FileName TVdbBatchMoveFileNameProperty",
      "property editor string TVdbEnumValueSet.EnumField TVdbEnumFieldProperty",
  };
  std::vector<std::string> actual;
  for (const Registration& entry : registry.Entries()) actual.push_back(Describe(entry));
  EXPECT_EQ(actual, expected);
}

// Every registered class gives an instance of that class, which takes a
// name and, for the components, shows its published properties.
void ExpectInstances(const Registry& registry) {
  for (const Registration& entry : registry.Entries()) {
    if (entry.kind != Kind::Component && entry.kind != Kind::Class) continue;
    std::unique_ptr<DesignObject> object = Create(registry, entry.className);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), entry.className);
    object->SetName(entry.className.substr(1) + "1");
    EXPECT_EQ(object->Name(), entry.className.substr(1) + "1");
  }
  std::unique_ptr<DesignObject> table = Create(registry, "TVdbTable");
  EXPECT_TRUE(table->InheritsFrom("TVdbDataSet"));
  EXPECT_EQ(Prop(*table, "Active"), "False");
  EXPECT_TRUE(table->SetStrProp("TableName", "customers"));
  EXPECT_EQ(Prop(*table, "TableName"), "customers");
  std::string unknown;
  EXPECT_FALSE(table->GetStrProp("NoSuchProperty", unknown));
}

// Every palette entry brings a 24 x 24 bitmap of 16 colours named after its
// class in lower case; the persistent class has none.
void ExpectPaletteBitmaps(const Registry& registry) {
  using vdb::test::Le;
  for (const Registration& entry : registry.Entries()) {
    if (entry.kind == Kind::Class) {
      EXPECT_TRUE(entry.bitmap.empty());
    }
    if (entry.kind != Kind::Component) continue;
    SCOPED_TRACE(entry.className);
    std::string lower = entry.className;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(entry.bitmapName, lower);
    // Header, 16 colours, 24 rows of 12 bytes.
    ASSERT_EQ(entry.bitmap.size(), 40u + 16 * 4 + 24 * 12);
    EXPECT_EQ(Le(entry.bitmap, 0, 4), 40);   // header size
    EXPECT_EQ(Le(entry.bitmap, 4, 4), 24);   // width
    EXPECT_EQ(Le(entry.bitmap, 8, 4), 24);   // height
    EXPECT_EQ(Le(entry.bitmap, 12, 2), 1);   // planes
    EXPECT_EQ(Le(entry.bitmap, 14, 2), 4);   // bits per pixel
    EXPECT_EQ(Le(entry.bitmap, 16, 4), 0);   // uncompressed
  }
}

TEST(PackageLoading, RegistersInOrderAndUnloadsTwiceInOneProcess) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Registry registry;
    PackageHost host(registry);
    host.Load(PackageFile());
    EXPECT_TRUE(PackageHost::IsMapped(PackageFile()));
    EXPECT_EQ(host.UnitNames().front(), "VdbEngine");
    EXPECT_EQ(host.UnitNames().back(), "VireoDBDesign");
    EXPECT_EQ(host.RegisterCalls(),
              (std::vector<std::string>{"TableDesigner_Register", "VdbReg_Register"}));
    ExpectRegistrations(registry);
    ExpectInstances(registry);
    ExpectPaletteBitmaps(registry);
    host.Unload();
    EXPECT_TRUE(registry.Entries().empty());
    // Nothing keeps the library mapped once the host let it go.
    EXPECT_FALSE(PackageHost::IsMapped(PackageFile()));
  }
}

TEST(PackageLoading, RegistrationOutsideRegisterAndBadFilesAreRefused) {
  EXPECT_THROW(RegisterClass({"TStray", nullptr, {}, {}}), std::logic_error);
  Registry registry;
  PackageHost host(registry);
  EXPECT_THROW(host.Load("/nonexistent/package.so"), std::runtime_error);
  EXPECT_FALSE(host.Loaded());
  // A shared library that is not a package: no entry points.
  EXPECT_THROW(host.Load("libvdbdesignintf.so"), std::runtime_error);
  EXPECT_FALSE(host.Loaded());
  EXPECT_TRUE(registry.Entries().empty());
}

}  // namespace
}  // namespace vdb::design::test
