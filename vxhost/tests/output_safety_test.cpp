// No output of a run may be written over one of its inputs or another output, however the paths
// are written; an output appears under its name only once it is complete; texts of a module shown
// to a person carry no control characters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>

#include "test_module.h"
#include "vxhost/cli/output_file.h"
#include "vxhost/cli/run_plan.h"
#include "vxhost/cli/usage_error.h"
#include "vxhost/output/printable_text.h"

namespace vxhost::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads the bytes as they are, without line-end translation. A file that cannot be opened gives an
// empty string, so it shows up as a failed comparison of contents and not as an error here.
std::string contentOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces whatever the file held. Binary mode keeps a line break one byte on every system, as
// contentOf reads it back, and the stream closes the file when the function returns, so the caller
// may open it at once.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// A folder of its own per test, with a copy of the module in it.
class FileSafety : public ::testing::Test {
 public:
  // Public because the table test calls it again for each of its cases. The folder is emptied
  // first: what a broken-off run left behind would make copy_file throw, since it does not
  // overwrite. The folder is named by the test alone, so two tests of one name must not share this
  // fixture.
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::absolute(fs::path("vxhost_file_safety") / test->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(modulePath(), at("mod.sem"));
  }
  // Taking an error code keeps remove_all from throwing, so a folder that cannot be removed does
  // not fail the test; the next SetUp clears it.
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  std::string at(const char* name) const { return (folder_ / name).string(); }
  // Links the test needs; false where this system makes none (the test is then skipped).
  bool hardLink(const char* target, const char* link) {
    std::error_code error;
    fs::create_hard_link(at(target), at(link), error);
    return !error;
  }
  bool symbolicLink(const char* target, const char* link) {
    std::error_code error;
    // The target goes into the link as an absolute path, so the link leads there from any working
    // directory. It need not exist, which is how the tests make dangling links.
    fs::create_symlink(at(target), at(link), error);
    return !error;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order; sorted, the names can be compared with a list
    // written out in the test.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path folder_;
};

struct SharedFile {
  const char* what;
  // Sets the options of one case and makes the files they name. It runs when the folder holds
  // nothing but mod.sem.
  std::function<bool(FileSafety&, cli::RunArguments&)>
      give;  // false: the links cannot be made here
  // A regular expression looked for anywhere in the error's text; its .* stands for the folder,
  // which differs from machine to machine.
  const char* message;
};

TEST_F(FileSafety, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  const SharedFile cases[] = {
    {"hard link to the module as --csv",
     [](FileSafety& t, cli::RunArguments& a) {
       // A hard link is a second name of the same file and has no target to follow, so only asking
       // the file system whether both names are one file can find this case.
       a.csvFile = t.at("x.csv");
       return t.hardLink("mod.sem", "x.csv");
     },
     "--csv .*x.csv: the module already uses that file"},
    {"symbolic link to the module as --plot",
     [](FileSafety& t, cli::RunArguments& a) {
       a.plotFile = t.at("x.svg");
       return t.symbolicLink("mod.sem", "x.svg");
     },
     "--plot .*x.svg: the module already uses that file"},
    {"the module by another spelling as --json",
     [](FileSafety& t, cli::RunArguments& a) {
       // The folder must exist, or a POSIX system could not walk through sub/.. to the module.
       fs::create_directories(t.at("sub"));
       a.jsonFile = t.at("sub/../mod.sem");
       return true;
     },
     "--json .*mod.sem: the module already uses that file"},
    {"one dangling link shared by two outputs",
     [](FileSafety& t, cli::RunArguments& a) {
       // The target does not exist, so there is no file yet whose identity could be compared; the
       // two outputs must be matched by where their paths lead.
       a.csvFile = t.at("link");
       a.jsonFile = t.at("link");
       return t.symbolicLink("not-yet", "link");
     },
     "--json .*link: --csv already uses that file"},
    {"a dangling link and its target not made yet",
     [](FileSafety& t, cli::RunArguments& a) {
       // The message blames --csv and names --trace-file as the one before it, so the order in
       // which outputs are claimed is not the order in which they are set here.
       a.csvFile = t.at("link");
       a.traceFile = t.at("not-yet");
       return t.symbolicLink("not-yet", "link");
     },
     "--csv .*link: --trace-file already uses that file"},
    {"two dangling links to one target",
     [](FileSafety& t, cli::RunArguments& a) {
       // Neither the names nor any existing file are the same; the clash shows only once both
       // links are followed to not-yet.
       a.csvFile = t.at("one");
       a.jsonFile = t.at("two");
       return t.symbolicLink("not-yet", "one") && t.symbolicLink("not-yet", "two");
     },
     "--json .*two: --csv already uses that file"},
    {"a link to a link to the module",
     [](FileSafety& t, cli::RunArguments& a) {
       // Following one link gives inner, which is still not the module's name; the whole chain has
       // to be followed.
       a.csvFile = t.at("outer");
       return t.symbolicLink("mod.sem", "inner") && t.symbolicLink("inner", "outer");
     },
     "--csv .*outer: the module already uses that file"},
#if !defined(_WIN32)
    {"/dev/stdout beside the readable account",
     [](FileSafety&, cli::RunArguments& a) {
       a.csvFile = "/dev/stdout";
       return true;
     },
     "--csv /dev/stdout: that is standard output, where the readable account already goes"},
    {"/dev/stdout beside the CSV on standard output",
     [](FileSafety&, cli::RunArguments& a) {
       // With the CSV sent to standard output by "-", the message has to name --csv and no longer
       // the readable account.
       a.csvFile = "-";
       a.jsonFile = "/dev/stdout";
       return true;
     },
     "--json /dev/stdout: that is standard output, where --csv already goes"},
#endif
#if VXHOST_HAVE_WAV
    {"hard link to the WAV input as --json",
     [](FileSafety& t, cli::RunArguments& a) {
       // The input is copied into the test's folder because a hard link cannot reach across file
       // systems.
       fs::copy_file(VXHOST_TEST_DATA "/constant_512.wav", t.at("in.wav"));
       a.wav = t.at("in.wav");
       a.jsonFile = t.at("x.json");
       return t.hardLink("in.wav", "x.json");
     },
     // In the simple syntax that GoogleTest's regexes have on Windows.
     "--json .*x.json: the input .--wav. already uses that file"},
#endif
  };
  for (const SharedFile& shared : cases) {
    // Each case needs a fresh folder: two of them make a link named "link", and the second would
    // fail to make it and be passed over as not possible here.
    SetUp();
    cli::RunArguments arguments;
    arguments.module = at("mod.sem");
    // Goes on to the next case; GTEST_SKIP would leave the test and drop the cases that need no
    // links.
    if (!shared.give(*this, arguments)) {
      std::cout << shared.what << ": links cannot be made here, not tried\n";
      continue;
    }
    try {
      // The refusal has to come from planning, before any output is opened. An exception other
      // than UsageError is not caught below and fails the test.
      cli::makeRunPlan(arguments);
      ADD_FAILURE() << shared.what << ": accepted";
    } catch (const cli::UsageError& e) {
      EXPECT_THAT(e.what(), ::testing::ContainsRegex(shared.message)) << shared.what;
    }
  }
}

TEST_F(FileSafety, FilesOfTheirOwnAndTheNullDeviceAreTaken) {
  cli::RunArguments arguments;
  arguments.module = at("mod.sem");
  arguments.csvFile = at("x.csv");
  arguments.plotFile = at("x.svg");
#if defined(_WIN32)
  arguments.traceFile = "NUL";
  arguments.jsonFile = "NUL";
#else
  // Two outputs share the null device on purpose: the rule against a shared file must not apply to
  // it, since nothing written there is kept.
  arguments.traceFile = "/dev/null";
  arguments.jsonFile = "/dev/null";
#endif
  // A dangling link is fine as long as nothing else uses its target. Where links cannot be made,
  // the plain x.csv set above stays in place.
  if (symbolicLink("other.csv", "link.csv")) arguments.csvFile = at("link.csv");
  EXPECT_NO_THROW(cli::makeRunPlan(arguments));
}

TEST_F(FileSafety, AnOutputIsPutInPlaceOnlyWhenClosed) {
  writeFile(at("x.csv"), "the file as it was\n");
  {
    cli::OutputFile output(at("x.csv"));
    output.stream() << "half of a new file";
    // Checking for write errors midway must not put the unfinished text in place; only close() may
    // do that.
    output.check();
    EXPECT_EQ(contentOf(at("x.csv")), "the file as it was\n");
  }
  // Given up without being closed: the file is as it was, and nothing else is left behind.
  EXPECT_EQ(contentOf(at("x.csv")), "the file as it was\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"mod.sem", "x.csv"}));

  {
    cli::OutputFile output(at("new.csv"));
    output.stream() << "a whole new file\n";
    EXPECT_FALSE(fs::exists(at("new.csv")));
    output.close();
  }
  EXPECT_EQ(contentOf(at("new.csv")), "a whole new file\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"mod.sem", "new.csv", "x.csv"}));
}

TEST_F(FileSafety, AnOutputThroughALinkReplacesTheLinksTarget) {
  if (!symbolicLink("target.csv", "link.csv")) GTEST_SKIP() << "no symbolic links here";
  // The first pass finds no target.csv and makes it; the second replaces it. The second text is
  // the shorter one, 26 bytes after 29, so a tail left over from the first would show.
  for (const char* content : {"made through a dangling link\n", "replaced through the link\n"}) {
    cli::OutputFile output(at("link.csv"));
    output.stream() << content;
    output.close();
    // symlink_status looks at the link itself and not at what it leads to. Putting the finished
    // file under the link's own name would turn the link into a plain file and fail here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at("link.csv"))));
    EXPECT_EQ(contentOf(at("target.csv")), content);
  }
}

TEST(PrintableText, ShowsControlCharactersAndBrokenUtf8Escaped) {
  struct Case {
    // A std::string and not a C string, so that the case with a zero byte keeps all of its 8
    // bytes.
    std::string text;
    std::string shown;
  };
  // Some literals are split because a hex escape swallows every hex digit after it, such as the e
  // after \x9f. The bytes C2 9B are well-formed UTF-8 for the control character U+009B and are
  // still escaped, byte by byte. C0 AF is an overlong slash, and F4 90 80 80 would be U+110000,
  // one past the last code point.
  const Case cases[] = {
      {"plain text (1.5 V)", "plain text (1.5 V)"},
      {"\x1b[2Jclear", "\\x1B[2Jclear"},
      {"over\rwrite\b", "over\\x0Dwrite\\x08"},
      {"line\nbreak\ttab", "line\\x0Abreak\\x09tab"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7F"},
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x8e\xb9",
       "Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x8e\xb9"},
      {"c1 csi \xc2\x9b"
       "2J",
       "c1 csi \\xC2\\x9B2J"},
      {"raw csi \x9b"
       "2J",
       "raw csi \\x9B2J"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"overlong \xe0\x80\xaf", "overlong \\xE0\\x80\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
      {"latin-1 \xe9t\xe9", "latin-1 \\xE9t\\xE9"},
  };
  for (const Case& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.text;
}

TEST(PrintableText, AStreamKeepsItsLineBreaksAndEscapesTheRest) {
  std::ostringstream out;
  {
    // The lone E2 at the end could still begin a character, so it can be judged cut off only when
    // the stream ends. That is why out is read after this scope and not inside it.
    PrintableStream printable(out);
    printable << "Name      Bad\x1b[2J\r" << '\n' << "second \x1b";
    printable << "]0;title\x07 line\n"
              << "cut at the end \xe2";
  }
  EXPECT_EQ(out.str(),
            "Name      Bad\\x1B[2J\\x0D\nsecond \\x1B]0;title\\x07 line\ncut at the end \\xE2");
}

}  // namespace
}  // namespace vxhost::test
