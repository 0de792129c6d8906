// Loading module files: the identity of the real module, and clear errors for files that are
// missing, not loadable, or loadable but not modules of this ABI.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "test_module.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/dynamic_library.h"

namespace vxhost::test {
namespace {

using ::testing::HasSubstr;

TEST(ModuleLibrary, ReadsTheIdentityOfModuleZero) {
  const auto library = ModuleLibrary::load(modulePath());
  const ModuleIdentity& id = library->identity();
  EXPECT_EQ(id.name, "Vorlanx");
  EXPECT_EQ(id.id, "Vorlanx");
  EXPECT_TRUE(id.nameAndIdShareText);
  EXPECT_EQ(id.about.substr(0, id.about.find('\n')), "Vorlanx - v1.0.4");
  EXPECT_EQ(id.about.back(), '.');
  EXPECT_EQ(id.word12, 64);
  EXPECT_EQ(id.word20, 2230);
  EXPECT_TRUE(id.word16Untouched);
#if defined(_WIN32)
  EXPECT_TRUE(library->exportCheck().ordinalsChecked);
  EXPECT_TRUE(library->exportCheck().ordinal1Matches);
  EXPECT_TRUE(library->exportCheck().ordinal2Matches);
#else
  EXPECT_FALSE(library->exportCheck().ordinalsChecked);
#endif
}

TEST(ModuleLibrary, InstancesKeepTheFileLoadedAfterTheLastHandleGoes) {
  auto library = ModuleLibrary::load(modulePath());
  DspInstance dsp(library);
  library.reset();
  // The instance still reaches the module's code and closes cleanly.
  EXPECT_EQ(dsp.readPinLayout().rowCount(), 9);
  dsp.close();
  EXPECT_TRUE(dsp.closed());
}

struct BadFile {
  std::string name;
  std::string path;
  std::string expected;
  bool writeTextFirst = false;  // the test writes a text file at path
  friend void PrintTo(const BadFile& file, std::ostream* out) { *out << file.path; }
};

class ModuleLibraryRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(ModuleLibraryRefuses, WithAMessageNamingTheFileAndTheReason) {
  const BadFile& file = GetParam();
  if (file.writeTextFirst) std::ofstream(file.path) << "this is a text file, not a shared library\n";
  try {
    ModuleLibrary::load(file.path);
    FAIL() << "loaded " << file.path;
  } catch (const HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr(file.path));
    EXPECT_THAT(e.what(), HasSubstr(file.expected));
    // A system text's placeholder for the file is filled in.
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("%1")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ModuleLibraryRefuses,
    ::testing::Values(BadFile{"Missing", "/nonexistent/vorlanx.sem", "no such file"},
                      BadFile{"Directory", ".", "is a directory, not a module file"},
                      BadFile{"NotALibrary", "vxhost_not_a_library.sem", "cannot be loaded", true},
                      BadFile{"NoExports", VXHOST_TEST_NOT_A_MODULE,
                              "not a module of this ABI (it does not export getModuleProperties)"}),
    [](const auto& info) { return info.param.name; });

#if !defined(_WIN32)
TEST(ModuleLibrary, RefusesAFifoWithoutWaitingForAWriter) {
  const std::string path = "vxhost_module_library_test.fifo";
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  try {
    ModuleLibrary::load(path);
    ADD_FAILURE() << "loaded a FIFO";
  } catch (const HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ": is not a regular file, so not a module file"));
  }
  std::remove(path.c_str());
}
#endif

TEST(DynamicLibrary, TurnsUnixPathsIntoTheWineDriveOnWindowsOnly) {
#if defined(_WIN32)
  EXPECT_EQ(DynamicLibrary::nativePath("/work/build/vorlanx.sem"), "Z:\\work\\build\\vorlanx.sem");
  EXPECT_EQ(DynamicLibrary::nativePath("C:\\m\\vorlanx.sem"), "C:\\m\\vorlanx.sem");
#else
  EXPECT_EQ(DynamicLibrary::nativePath("/work/build/vorlanx.sem"), "/work/build/vorlanx.sem");
#endif
}

}  // namespace
}  // namespace vxhost::test
