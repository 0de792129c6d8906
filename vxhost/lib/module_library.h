#pragma once
// A module of this ABI: its two exports and its identity. Either a module file, loaded (instances
// keep the library alive through a shared pointer, so it is unloaded only after the last of them
// has closed), or a module linked into this program, reached through its two export functions.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlanx/entry_points.h"
#include "vxhost/lib/dynamic_library.h"

namespace vxhost {

// What getModuleProperties told about a module, copied out of the module's static texts.
struct ModuleIdentity {
  std::string name;
  std::string id;
  std::string about;
  bool nameAndIdShareText = false;  // both words hold the same address
  std::int32_t word12 = 0;
  std::int32_t word16 = 0;  // as the host left it unless the module wrote it
  std::int32_t word20 = 0;
  bool word16Untouched = false;  // the module kept the host's pattern in word 16
};

// How the exports were found. On Windows the ordinals are checked against the names.
struct ExportCheck {
  bool ordinalsChecked = false;  // false where the platform has no ordinals
  bool ordinal1Matches = false;  // ordinal 1 is getModuleProperties
  bool ordinal2Matches = false;  // ordinal 2 is makeModule
};

// The two export functions of a module linked into the program, and the name that stands for its
// file in messages.
struct LinkedExports {
  vorlanx::GetModulePropertiesFn getModuleProperties = nullptr;
  vorlanx::MakeModuleFn makeModule = nullptr;
  std::string name = "linked module";
};

class ModuleLibrary {
 public:
  // Loads the file, resolves the exports by name and reads the identity of module number 0.
  // Throws HostError: no such file, not loadable, an export missing, no module 0.
  static std::shared_ptr<const ModuleLibrary> load(const std::string& path);
  // The module linked into this program, as a host sees a loaded one: the same identity read,
  // the same HostError when an export is null or there is no module 0. Nothing is unloaded.
  static std::shared_ptr<const ModuleLibrary> linked(const LinkedExports& exports);

  // The file's path, or the linked module's name.
  const std::string& path() const noexcept { return path_; }
  bool isLinked() const noexcept { return !library_.has_value(); }
  // Module number 0's identity, read at load.
  const ModuleIdentity& identity() const noexcept { return identity_; }
  // A file may hold several modules, numbered from 0 up to the first number getModuleProperties
  // answers 0 for. The identity of one of them; throws HostError when the file holds no such one.
  ModuleIdentity identityOf(std::int32_t moduleNumber) const;
  // Every module the file holds, in number order (at most MaxModules).
  std::vector<ModuleIdentity> modules() const;
  static constexpr std::int32_t MaxModules = 1024;
  const ExportCheck& exportCheck() const noexcept { return exportCheck_; }

  vorlanx::GetModulePropertiesFn getModuleProperties() const noexcept { return getProperties_; }
  vorlanx::MakeModuleFn makeModule() const noexcept { return makeModule_; }

  explicit ModuleLibrary(const std::string& path);       // use load()
  explicit ModuleLibrary(const LinkedExports& exports);  // use linked()

 private:
  void readIdentity();
  // False when getModuleProperties answers 0 for the number.
  bool readIdentityOf(std::int32_t moduleNumber, ModuleIdentity& identity) const;

  std::optional<DynamicLibrary> library_;
  std::string path_;
  vorlanx::GetModulePropertiesFn getProperties_ = nullptr;
  vorlanx::MakeModuleFn makeModule_ = nullptr;
  ModuleIdentity identity_;
  ExportCheck exportCheck_;
};

// Why the path can name no module file ("no such file", "is a directory, not a module file", "is
// not a regular file, so not a module file", "is empty, not a module file"); empty when it names a
// regular file that holds something. Only such files are loaded, and only once their headers show
// them whole (see image_extent.h).
std::string moduleFileProblem(const std::string& path);

}  // namespace vxhost
