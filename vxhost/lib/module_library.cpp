/*
 * Opens a module, from a file or linked into the program, and reads the identities it gives for
 * its module numbers. For a file, checkedPath refuses what cannot be loaded before the library is
 * opened; the constructor then resolves the two exports. Both constructors end in readIdentity,
 * which needs both exports and module 0 and keeps that identity. Other numbers are asked of the
 * module afresh, through readIdentityOf, each time identityOf or modules is called.
 */
#include "vxhost/lib/module_library.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vxhost/lib/host_error.h"
#include "vxhost/lib/image_extent.h"
#include "vxhost/lib/module_text.h"

namespace vxhost {

namespace {

// Put in word 16 before asking, to see whether the module leaves it alone.
constexpr std::int32_t Word16Pattern = 0x5A5A5A5A;

// Returns the path so that the checks can run inside the initialiser of library_.
// moduleFileProblem must come first, since the two checks after it open the file. A file of
// neither format passes them and is left to the loader.
std::string checkedPath(const std::string& path) {
  if (const std::string problem = moduleFileProblem(path); !problem.empty())
    throw HostError(path + ": " + problem);
  // Told from the headers: the loader's own words ("invalid ELF header") say little.
  if (const std::optional<ImageKind> kind = imageKind(path); kind && *kind != loadableKind()) {
    throw HostError(path + ": is a " + kind->describe() + " module, which this " +
                    loadableKind().describe() + " host cannot load");
  }
  if (const std::string problem = truncationProblem(path); !problem.empty())
    throw HostError(path + ": " + problem);
  return path;
}

}  // namespace

std::string moduleFileProblem(const std::string& path) {
  // Asked of the file system without opening: opening a FIFO would wait for a writer for ever.
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(DynamicLibrary::nativePath(path), error);
  if (status.type() == std::filesystem::file_type::not_found ||
      (error && !std::filesystem::exists(status))) {
    return "no such file";
  }
  if (status.type() == std::filesystem::file_type::directory)
    return "is a directory, not a module file";
  if (status.type() != std::filesystem::file_type::regular)
    return "is not a regular file, so not a module file";
  // file_size sets error before the right side of && is evaluated; a size that cannot be read is
  // not reported as an empty file.
  if (std::filesystem::file_size(DynamicLibrary::nativePath(path), error) == 0 && !error) {
    return "is empty, not a module file";
  }
  return {};
}

std::shared_ptr<const ModuleLibrary> ModuleLibrary::load(const std::string& path) {
  // make_shared builds the object from outside the class, which is why the constructors are
  // public.
  return std::make_shared<const ModuleLibrary>(path);
}

std::shared_ptr<const ModuleLibrary> ModuleLibrary::linked(const LinkedExports& exports) {
  return std::make_shared<const ModuleLibrary>(exports);
}

ModuleLibrary::ModuleLibrary(const std::string& path)
    : library_(std::in_place, checkedPath(path)), path_(path) {
  // Either pointer may be null until readIdentity has checked them, so neither may be called
  // before that.
  getProperties_ = reinterpret_cast<vorlanx::GetModulePropertiesFn>(
      library_->symbol(vorlanx::GetModulePropertiesName));
  makeModule_ = reinterpret_cast<vorlanx::MakeModuleFn>(library_->symbol(vorlanx::MakeModuleName));
#if defined(_WIN32)
  exportCheck_.ordinalsChecked = true;
  // A mismatch is only recorded in exportCheck_; loading goes on.
  exportCheck_.ordinal1Matches = library_->ordinal(1) == reinterpret_cast<void*>(getProperties_);
  exportCheck_.ordinal2Matches = library_->ordinal(2) == reinterpret_cast<void*>(makeModule_);
#endif
  readIdentity();
}

ModuleLibrary::ModuleLibrary(const LinkedExports& exports)
    : path_(exports.name),
      getProperties_(exports.getModuleProperties),
      makeModule_(exports.makeModule) {
  // library_ stays empty here, which is what isLinked goes by.
  readIdentity();
}

void ModuleLibrary::readIdentity() {
  // With both exports null, the message names the getModuleProperties export. A throw from here
  // ends the constructor, and the library already opened is released with its member.
  if (getProperties_ == nullptr || makeModule_ == nullptr) {
    throw HostError(
        path_ + ": not a module of this ABI (it does not export " +
        (getProperties_ == nullptr ? vorlanx::GetModulePropertiesName : vorlanx::MakeModuleName) +
        ")");
  }

  if (!readIdentityOf(0, identity_)) {
    throw HostError(path_ + ": not a module of this ABI (it has no module number 0)");
  }
}

bool ModuleLibrary::readIdentityOf(std::int32_t moduleNumber, ModuleIdentity& identity) const {
  vorlanx::ModuleProperties record;
  // Words the module does not write read as 0 instead of leftover stack contents.
  std::memset(&record, 0, sizeof record);
  record.word16 = Word16Pattern;
  // On a 0 answer identity is left as it was.
  if (getProperties_(moduleNumber, &record) == 0) return false;
  const std::string module =
      moduleNumber == 0 ? "the module's" : "module " + std::to_string(moduleNumber) + "'s";
  identity.name = copyModuleText(record.moduleName, path_ + ": " + module + " name");
  identity.id = copyModuleText(record.moduleId, path_ + ": " + module + " id");
  identity.about = copyModuleText(record.aboutText, path_ + ": " + module + " about text");
  // Addresses are compared, not letters: two equal texts stored apart give false.
  identity.nameAndIdShareText = record.moduleName == record.moduleId;
  identity.word12 = record.word12;
  identity.word16 = record.word16;
  identity.word20 = record.word20;
  identity.word16Untouched = record.word16 == Word16Pattern;
  return true;
}

ModuleIdentity ModuleLibrary::identityOf(std::int32_t moduleNumber) const {
  if (moduleNumber == 0) return identity_;
  ModuleIdentity identity;
  // The range is tested first, so the module is never asked here for a number below 0 or from
  // MaxModules on.
  if (moduleNumber < 0 || moduleNumber >= MaxModules || !readIdentityOf(moduleNumber, identity)) {
    // At least 1, since modules() starts with module 0, so held - 1 cannot wrap. With 3 held, the
    // message says "modules 0 to 2".
    const std::size_t held = modules().size();
    throw HostError(
        path_ + ": holds no module number " + std::to_string(moduleNumber) + "; it holds " +
        (held == 1 ? std::string("module 0 only") : "modules 0 to " + std::to_string(held - 1)));
  }
  return identity;
}

std::vector<ModuleIdentity> ModuleLibrary::modules() const {
  std::vector<ModuleIdentity> found{identity_};
  // The first 0 answer ends the count. The limit stops the loop for a module that answers every
  // number: the list then holds 0 to 1023.
  for (std::int32_t number = 1; number < MaxModules; ++number) {
    ModuleIdentity identity;
    if (!readIdentityOf(number, identity)) break;
    found.push_back(std::move(identity));
  }
  return found;
}

}  // namespace vxhost
