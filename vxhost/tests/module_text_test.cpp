// Module texts read only as far as the module's memory is readable: texts that end at a protected
// or given-back page, or start in one, are told apart from whole ones without a read past the
// readable memory; and each module that hands the host such a text is refused with a message
// that names the text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "test_module.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/module_text.h"
#include "vxhost/lib/readable_memory.h"

namespace vxhost::test {
namespace {

using ::testing::HasSubstr;

// Three pages of the test's own: the first two readable and filled with 'x', the third made
// unreadable in the way asked (protected, or given back to the system).
class Pages {
 public:
  enum class Third { Protected, Released };

  explicit Pages(Third third) {
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_ = system.dwPageSize;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, 3 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) throw HostError("VirtualAlloc failed");
    std::memset(base_, 'x', 2 * size_);
    DWORD previous = 0;
    const bool made = third == Third::Protected
                          ? VirtualProtect(third_(), size_, PAGE_NOACCESS, &previous) != 0
                          : VirtualFree(third_(), size_, MEM_DECOMMIT) != 0;
#else
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped =
        mmap(nullptr, 3 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw HostError("mmap failed");
    base_ = static_cast<char*>(mapped);
    std::memset(base_, 'x', 2 * size_);
    const bool made = third == Third::Protected ? mprotect(third_(), size_, PROT_NONE) == 0
                                                : munmap(third_(), size_) == 0;
    released_ = third == Third::Released;
#endif
    if (!made) throw HostError("the third page could not be made unreadable");
  }
  ~Pages() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, (released_ ? 2 : 3) * size_);
#endif
  }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  std::size_t size() const noexcept { return size_; }
  // The byte `back` bytes before the unreadable page.
  char* beforeUnreadable(std::size_t back) noexcept { return third_() - back; }
  char* unreadable() noexcept { return third_(); }

 private:
  char* third_() const noexcept { return base_ + 2 * size_; }

  char* base_ = nullptr;
  std::size_t size_ = 0;
  bool released_ = false;
};

struct TextCase {
  const char* name;
  Pages::Third third;
  std::size_t back;      // where the text starts: this many bytes before the unreadable page
  std::ptrdiff_t nulAt;  // a NUL this many bytes into the text, or -1 for none
  ModuleText::End end;
  std::size_t length;   // of the text read
  const char* problem;  // a part of the problem's wording; "" for a complete text
  friend void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }
};

class ReadModuleText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadModuleText, StopsAtTheNulOrAtUnreadableMemory) {
  const TextCase& c = GetParam();
  Pages pages(c.third);
  char* text = c.back == 0 ? pages.unreadable() : pages.beforeUnreadable(c.back);
  if (c.nulAt >= 0) text[c.nulAt] = '\0';
  const ModuleText read = readModuleText(text);
  EXPECT_EQ(read.end, c.end);
  EXPECT_EQ(read.text, std::string(c.length, 'x'));
  if (*c.problem == '\0') {
    EXPECT_TRUE(read.complete());
    EXPECT_EQ(read.problem(), "");
    EXPECT_EQ(copyModuleText(text, "the test's text"), read.text);
  } else {
    EXPECT_FALSE(read.complete());
    EXPECT_THAT(read.problem(), HasSubstr(c.problem));
    try {
      copyModuleText(text, "the test's text");
      ADD_FAILURE() << "copied a text that runs into unreadable memory";
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()), "the test's text " + read.problem());
    }
  }
}

// 4096 bytes and more, so that every case crosses a page boundary of any system.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadModuleText,
    ::testing::Values(
        TextCase{"WholeText", Pages::Third::Protected, 100, 5, ModuleText::End::Nul, 5, ""},
        TextCase{"NulInTheLastReadableByte", Pages::Third::Protected, 100, 99, ModuleText::End::Nul,
                 99, ""},
        TextCase{"AcrossAPageBoundary", Pages::Third::Protected, 6000, 5000, ModuleText::End::Nul,
                 5000, ""},
        TextCase{"IntoAProtectedPage", Pages::Third::Protected, 100, -1,
                 ModuleText::End::Unreadable, 100,
                 "runs into unreadable memory after 100 bytes without a NUL"},
        TextCase{"IntoAReleasedPage", Pages::Third::Released, 100, -1, ModuleText::End::Unreadable,
                 100, "runs into unreadable memory after 100 bytes without a NUL"},
        TextCase{"OverAPageIntoAProtectedOne", Pages::Third::Protected, 6000, -1,
                 ModuleText::End::Unreadable, 6000, "after 6000 bytes"},
        TextCase{"InAProtectedPage", Pages::Third::Protected, 0, -1, ModuleText::End::Unreadable, 0,
                 "points to unreadable memory (0x"},
        TextCase{"InAReleasedPage", Pages::Third::Released, 0, -1, ModuleText::End::Unreadable, 0,
                 "points to unreadable memory (0x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadModuleText, ReadsNoFurtherThanItsBoundAndCutsTheTextThere) {
  Pages pages(Pages::Third::Protected);
  const char* text = pages.beforeUnreadable(300);
  const ModuleText read = readModuleText(text, 200);
  EXPECT_EQ(read.end, ModuleText::End::Bound);
  EXPECT_EQ(read.text, std::string(200, 'x'));
  EXPECT_EQ(read.problem(), "has no NUL within its first 200 bytes");
  EXPECT_EQ(copyModuleText(text, "the test's text", 200), std::string(200, 'x'));
}

TEST(ReadModuleText, TakesANullPointerForNoText) {
  const ModuleText read = readModuleText(nullptr);
  EXPECT_TRUE(read.complete());
  EXPECT_EQ(read.text, "");
}

// The listing that stands in for the system's own copy where that is refused.
struct MapsCase {
  const char* name;
  std::uintptr_t address;
  std::size_t length;
  std::size_t readable;
  friend void PrintTo(const MapsCase& c, std::ostream* out) { *out << c.name; }
};

class ReadableInMaps : public ::testing::TestWithParam<MapsCase> {};

TEST_P(ReadableInMaps, FollowsReadableMappingsWithoutGaps) {
  const char* maps =
      "1000-3000 r-xp 00000000 08:01 1234   /work/m.sem\n"
      "3000-4000 rw-p 00002000 08:01 1234   /work/m.sem\n"
      "4000-5000 ---p 00000000 00:00 0\n"
      "5000-6000 r--p 00000000 00:00 0\n"
      "7000-8000 rw-p 00000000 00:00 0      [heap]\n"
      "not a mapping line\n"
      "9000-a000 r--p 00000000 00:00 0";
  const MapsCase& c = GetParam();
  EXPECT_EQ(readableInMaps(maps, c.address, c.length), c.readable);
}

INSTANTIATE_TEST_SUITE_P(
    Listing, ReadableInMaps,
    ::testing::Values(MapsCase{"InsideOneMapping", 0x1100, 0x100, 0x100},
                      MapsCase{"AcrossTwoReadableMappings", 0x2f00, 0x400, 0x400},
                      MapsCase{"UpToAProtectedMapping", 0x2f00, 0x2000, 0x1100},
                      MapsCase{"InAProtectedMapping", 0x4100, 0x10, 0},
                      MapsCase{"UpToAGap", 0x5f00, 0x1000, 0x100},
                      MapsCase{"InAGap", 0x6100, 0x10, 0},
                      MapsCase{"BelowEveryMapping", 0x10, 0x10, 0},
                      MapsCase{"PastALineThatIsNoMapping", 0x9000, 0x2000, 0x1000},
                      MapsCase{"NothingAsked", 0x1000, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyReadable, CopiesUpToTheUnreadablePage) {
  Pages pages(Pages::Third::Protected);
  char copy[300];
  std::memset(copy, 0, sizeof copy);
  EXPECT_EQ(copyReadable(pages.beforeUnreadable(200), sizeof copy, copy), 200u);
  EXPECT_EQ(std::string(copy, 200), std::string(200, 'x'));
  EXPECT_EQ(copyReadable(pages.unreadable(), sizeof copy, copy), 0u);
}

// Each module hands the host one text it cannot read to its end; the host reads it where it
// reads that text, and refuses the module naming the text.
struct FaultyModule {
  const char* file;  // unreadable_FILE.sem beside the test
  const char* expected;
  friend void PrintTo(const FaultyModule& module, std::ostream* out) { *out << module.file; }
};

std::string faultyModulePath(const char* file) {
  return std::string(VXHOST_TEST_UNREADABLE_TEXT_DIR) + "/unreadable_" + file + ".sem";
}

class UnreadableTextModule : public ::testing::TestWithParam<FaultyModule> {};

TEST_P(UnreadableTextModule, IsRefusedWithTheTextNamed) {
  const FaultyModule& faulty = GetParam();
  const std::string path = faultyModulePath(faulty.file);
  try {
    // What `vxhost run` does first: load, read the pin table, start both instances.
    PatchSettings settings;
    settings.sampleRate = 44100.0f;
    settings.blockSize = 64;
    Patch patch(ModuleLibrary::load(path), settings);
    patch.run(64);
    ADD_FAILURE() << "played " << path;
  } catch (const HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ": " + faulty.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableTextModule,
    ::testing::Values(
        FaultyModule{"name",
                     "the module's name runs into unreadable memory after 100 bytes without a NUL"},
        FaultyModule{"id", "the module's id points to unreadable memory (0x"},
        FaultyModule{
            "about",
            "the module's about text runs into unreadable memory after 100 bytes without a NUL"},
        FaultyModule{"pin_name",
                     "the name of pin-table row 3 runs into unreadable memory after 100 bytes "
                     "without a NUL"},
        FaultyModule{"pin_default",
                     "the default text of pin-table row 2 \"Mode\" runs into unreadable memory "
                     "after 100 bytes without a NUL"},
        FaultyModule{"pin_list",
                     "the list text of pin-table row 2 \"Mode\" runs into unreadable memory after "
                     "100 bytes without a NUL"},
        FaultyModule{"gui_text",
                     "the text the GUI instance set on pin-table row 1 \"In\" runs into unreadable "
                     "memory after 100 bytes without a NUL"}),
    [](const auto& info) { return std::string(info.param.file); });

}  // namespace
}  // namespace vxhost::test
