// The built module file as a host loads it: exactly the two exports, by name and (on Windows) by
// ordinals 1 and 2, and working through the loaded file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "entry/exports.h"
#include "vorlanx/dsp_descriptor.h"
#include "vxhost/lib/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorlanx {
namespace {

// Loads the built module from the path in VORLANX_MODULE and checks it from outside, with
// LoadLibraryA on Windows and dlopen elsewhere. An unset variable gives an empty path here, which
// the fixture's SetUp turns into a fatal failure, so the test body does not run. Each test loads
// the module in SetUp and releases it in TearDown. Symbols are looked up as plain addresses and
// cast to the function types of exports.h before they are called.
std::string modulePath() {
  const char* path = std::getenv("VORLANX_MODULE");
  return path != nullptr ? path : "";
}

#ifdef _WIN32

// Under wine the environment carries the build's Unix path; the host library turns it into the
// drive wine shows the Unix root as.
std::string windowsPath(const std::string& path) {
  return vxhost::DynamicLibrary::nativePath(path);
}

class ModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = modulePath();
    ASSERT_FALSE(path.empty()) << "VORLANX_MODULE is not set";
    module = LoadLibraryA(windowsPath(path).c_str());
    ASSERT_NE(module, nullptr) << windowsPath(path) << ": error " << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that failed, when there may be no handle to free.
    if (module != nullptr) FreeLibrary(module);
  }
  void* byName(const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
  void* byOrdinal(WORD ordinal) {
    // MAKEINTRESOURCEA puts the number itself in the pointer, so ordinal 2 becomes the pointer
    // value 2. GetProcAddress takes a pointer with only its low word set as an ordinal, not as a
    // name.
    return reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  }
  HMODULE module = nullptr;
};

TEST_F(ModuleFile, OrdinalsOneAndTwoAreTheTwoExportsByName) {
  ASSERT_NE(byName("getModuleProperties"), nullptr);
  ASSERT_NE(byName("makeModule"), nullptr);
  // Comparing addresses ties each number to its function: with the two swapped, a host importing
  // by ordinal would call the wrong one.
  EXPECT_EQ(byOrdinal(1), byName("getModuleProperties"));
  EXPECT_EQ(byOrdinal(2), byName("makeModule"));
  EXPECT_EQ(byOrdinal(3), nullptr);
  EXPECT_EQ(byName("_getModuleProperties"), nullptr);  // no decorated names
  EXPECT_EQ(byName("DllMain"), nullptr);
}

TEST_F(ModuleFile, ExportDirectoryHoldsExactlyTheTwoNames) {
  // A loaded module's handle is the address its image is mapped at, and the offsets in its headers
  // count from there.
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // A zero address means the image has no export directory, and the reads below would then land on
  // the image's start.
  ASSERT_NE(entry.VirtualAddress, 0u);
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  // Ordinals count from Base, so with Base 1 and two functions the table covers ordinals 1 and 2.
  EXPECT_EQ(exports->Base, 1u);
  EXPECT_EQ(exports->NumberOfFunctions, 2u);
  ASSERT_EQ(exports->NumberOfNames, 2u);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  // A set makes the order of the names irrelevant. As exactly two entries are read, equality with
  // two different names also rules out duplicates.
  std::set<std::string> found;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    found.insert(reinterpret_cast<const char*>(base + names[i]));
  }
  EXPECT_EQ(found, (std::set<std::string>{"getModuleProperties", "makeModule"}));
}

TEST_F(ModuleFile, TheExportsWorkThroughTheLoadedFile) {
  auto properties = reinterpret_cast<GetModulePropertiesFn>(byOrdinal(1));
  auto make = reinterpret_cast<MakeModuleFn>(byOrdinal(2));
  ASSERT_NE(properties, nullptr);
  ASSERT_NE(make, nullptr);
  // The record starts zeroed, so a non-null name can only come from the call.
  ModuleProperties record{};
  ASSERT_EQ(properties(0, &record), 1);
  ASSERT_NE(record.moduleName, nullptr);
  EXPECT_EQ(std::string(record.moduleName), "Vorlanx");
  EXPECT_EQ(record.word20, 2230);
  EXPECT_EQ(properties(1, &record), 0);

  auto* d = static_cast<DspDescriptor*>(make(0, 1, nullptr, nullptr));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->magic, DspDescriptor::Magic);
  // The instance is closed through its raw dispatcher entry while the module is still loaded.
  // TearDown unmaps the code that this call runs.
  EXPECT_EQ(d->dispatcherEntry(d, 1, 0, 0, nullptr, 0.0f), 1);
}

#else

class ModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = modulePath();
    ASSERT_FALSE(path.empty()) << "VORLANX_MODULE is not set";
    // RTLD_NOW resolves every undefined symbol at load time, so a missing one fails here and not
    // in a later call. RTLD_LOCAL keeps the module's symbols out of lookups by libraries loaded
    // afterwards.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
  }
  void TearDown() override {
    if (module != nullptr) dlclose(module);
  }
  void* byName(const char* name) { return dlsym(module, name); }
  void* module = nullptr;
};

TEST_F(ModuleFile, ExportsTheTwoEntryPointsAndHidesTheRest) {
  EXPECT_NE(byName("getModuleProperties"), nullptr);
  EXPECT_NE(byName("makeModule"), nullptr);
  EXPECT_EQ(byName("idleRoutine"), nullptr);
  // The mangled form of vorlanx::identity::moduleName, where each part follows its length. dlsym
  // also gives null for a name that exists nowhere, so the spelling has to follow any rename.
  EXPECT_EQ(byName("_ZN7vorlanx8identity10moduleNameE"), nullptr);
}

TEST_F(ModuleFile, TheExportsWorkThroughTheLoadedFile) {
  auto properties = reinterpret_cast<GetModulePropertiesFn>(byName("getModuleProperties"));
  auto make = reinterpret_cast<MakeModuleFn>(byName("makeModule"));
  ASSERT_NE(properties, nullptr);
  ASSERT_NE(make, nullptr);
  ModuleProperties record{};
  ASSERT_EQ(properties(0, &record), 1);
  ASSERT_NE(record.moduleName, nullptr);
  EXPECT_EQ(std::string(record.moduleName), "Vorlanx");
  EXPECT_EQ(properties(1, &record), 0);

  auto* d = static_cast<DspDescriptor*>(make(0, 1, nullptr, nullptr));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->magic, DspDescriptor::Magic);
  // As the module was made with a null callback, closing it must work without a host to call.
  EXPECT_EQ(d->dispatcherEntry(d, 1, 0, 0, nullptr, 0.0f), 1);
}

#endif

}  // namespace
}  // namespace vorlanx
