// Loading module files: the identity of the real module, and clear errors for files that are
// missing, not loadable, or loadable but not modules of this ABI.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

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
  if (file.writeTextFirst)
    std::ofstream(file.path) << "this is a text file, not a shared library\n";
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

TEST(ModuleLibrary, RefusesAnEmptyFile) {
  const std::string path = "vxhost_module_library_test_empty.sem";
  std::ofstream(path, std::ios::binary).close();
  try {
    ModuleLibrary::load(path);
    ADD_FAILURE() << "loaded an empty file";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": is empty, not a module file");
  }
  std::remove(path.c_str());
}

// The first bytes of the module's own file (ELF on Linux, PE on Windows): the loader would map
// pages the file does not have, and on Linux the first read of them ends the host with SIGBUS.
// The headers show the file cut short before it is loaded. The lengths run from the format's
// signature to one byte short of the whole.
struct Prefix {
  const char* name;
  double ofWhole;        // this share of the file's length
  std::ptrdiff_t bytes;  // and this many bytes more
  friend void PrintTo(const Prefix& prefix, std::ostream* out) { *out << prefix.name; }
};

class TruncatedModule : public ::testing::TestWithParam<Prefix> {};

TEST_P(TruncatedModule, IsRefusedAsTruncatedBeforeItIsLoaded) {
  std::ifstream whole(modulePath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)),
                          std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 30000u);
  const auto length =
      static_cast<std::size_t>(GetParam().ofWhole * static_cast<double>(bytes.size()) +
                               static_cast<double>(GetParam().bytes));
  const std::string path = "vxhost_truncated_" + std::to_string(length) + ".sem";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
  try {
    ModuleLibrary::load(path);
    ADD_FAILURE() << "loaded the first " << length << " bytes of the module";
  } catch (const HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ": truncated: its "));
    EXPECT_THAT(e.what(), HasSubstr(" headers describe at least "));
    EXPECT_THAT(e.what(), HasSubstr(", the file has " + std::to_string(length)));
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, TruncatedModule,
    ::testing::Values(Prefix{"Signature", 0, 4}, Prefix{"Identification", 0, 16},
                      Prefix{"Bytes63", 0, 63}, Prefix{"Bytes64", 0, 64},
                      Prefix{"Bytes200", 0, 200}, Prefix{"Bytes1000", 0, 1000},
                      Prefix{"Bytes4096", 0, 4096}, Prefix{"Bytes10000", 0, 10000},
                      Prefix{"Bytes28000", 0, 28000}, Prefix{"Tenth", 0.1, 0},
                      Prefix{"Quarter", 0.25, 0}, Prefix{"Half", 0.5, 0},
                      Prefix{"ThreeQuarters", 0.75, 0}, Prefix{"NineTenths", 0.9, 0},
                      Prefix{"OneByteShort", 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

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
