#include "vxhost/lib/module_library.h"

#include <cstdio>
#include <cstring>

#include "vxhost/lib/host_error.h"

namespace vxhost {

namespace {

constexpr std::size_t MaxTextLength = 1 << 16;
// Put in word 16 before asking, to see whether the module leaves it alone.
constexpr std::int32_t Word16Pattern = 0x5A5A5A5A;

bool fileExists(const std::string& path) {
  std::FILE* file = std::fopen(DynamicLibrary::nativePath(path).c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

std::string checkedPath(const std::string& path) {
  if (!fileExists(path)) throw HostError(path + ": no such file");
  return path;
}

}  // namespace

std::string copyModuleText(const char* text) {
  if (text == nullptr) return {};
  const void* end = std::memchr(text, '\0', MaxTextLength);
  return std::string(text, end != nullptr ? static_cast<const char*>(end) - text : MaxTextLength);
}

std::shared_ptr<const ModuleLibrary> ModuleLibrary::load(const std::string& path) {
  return std::make_shared<const ModuleLibrary>(path);
}

std::shared_ptr<const ModuleLibrary> ModuleLibrary::linked(const LinkedExports& exports) {
  return std::make_shared<const ModuleLibrary>(exports);
}

ModuleLibrary::ModuleLibrary(const std::string& path)
    : library_(std::in_place, checkedPath(path)), path_(path) {
  getProperties_ = reinterpret_cast<vorlanx::GetModulePropertiesFn>(
      library_->symbol(vorlanx::GetModulePropertiesName));
  makeModule_ = reinterpret_cast<vorlanx::MakeModuleFn>(library_->symbol(vorlanx::MakeModuleName));
#if defined(_WIN32)
  exportCheck_.ordinalsChecked = true;
  exportCheck_.ordinal1Matches = library_->ordinal(1) == reinterpret_cast<void*>(getProperties_);
  exportCheck_.ordinal2Matches = library_->ordinal(2) == reinterpret_cast<void*>(makeModule_);
#endif
  readIdentity();
}

ModuleLibrary::ModuleLibrary(const LinkedExports& exports)
    : path_(exports.name), getProperties_(exports.getModuleProperties),
      makeModule_(exports.makeModule) {
  readIdentity();
}

void ModuleLibrary::readIdentity() {
  if (getProperties_ == nullptr || makeModule_ == nullptr) {
    throw HostError(path_ + ": not a module of this ABI (it does not export " +
                    (getProperties_ == nullptr ? vorlanx::GetModulePropertiesName
                                               : vorlanx::MakeModuleName) +
                    ")");
  }

  vorlanx::ModuleProperties record;
  std::memset(&record, 0, sizeof record);
  record.word16 = Word16Pattern;
  if (getProperties_(0, &record) == 0) {
    throw HostError(path_ + ": not a module of this ABI (it has no module number 0)");
  }
  identity_.name = copyModuleText(record.moduleName);
  identity_.id = copyModuleText(record.moduleId);
  identity_.about = copyModuleText(record.aboutText);
  identity_.nameAndIdShareText = record.moduleName == record.moduleId;
  identity_.word12 = record.word12;
  identity_.word16 = record.word16;
  identity_.word20 = record.word20;
  identity_.word16Untouched = record.word16 == Word16Pattern;
}

}  // namespace vxhost
