// `vxhost check` as a user runs it: a child process of the test, which starts a child of its own
// for every check. Vorlanx passes every check; the broken module's faults that crash, hang or
// leave instances behind fail their checks here, where only the check's own process ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
// The process id goes into the name of a temporary folder further down; the Windows runtime offers
// it under the name with the underscore.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "check_test_support.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/runner/command_words.h"

namespace vxhost::check::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

#if defined(_WIN32)
// These patterns have to cover the whole reason, since they are used with regex_match; the ".*"
// takes up the description that follows the exception's name.
constexpr const char* NullAccess = "ended by exception 0xC0000005 EXCEPTION_ACCESS_VIOLATION .*";
constexpr const char* DivideByZero =
    "ended by exception 0xC0000094 EXCEPTION_INT_DIVIDE_BY_ZERO .*";
#else
constexpr const char* NullAccess = "ended by signal SIGSEGV \\(segmentation fault\\)";
constexpr const char* DivideByZero = "ended by signal SIGFPE .*";
#endif

// One full report of Vorlanx, shared by the tests that read it.
class VorlanxReport : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. A full run starts a process for
  // each check, so the tests share one report instead of making their own.
  static void SetUpTestSuite() {
    // The seed has to stay the one that the test of --only passes, which compares its reasons with
    // this report.
    report_ = new ToolRun(runTool({"check", vorlanxModule(), "--seed", "2024"}));
  }
  static void TearDownTestSuite() {
    delete report_;
    report_ = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite, as the pointer is null outside them
  // and is not tested here.
  static const ToolRun& report() { return *report_; }

 private:
  static inline ToolRun* report_ = nullptr;
};

TEST_F(VorlanxReport, EveryCheckPassesAndTheToolExitsWith0) {
  EXPECT_TRUE(report().exitedWith(0)) << report().output;
  const std::vector<ReportLine> lines = checkLines(report().output);
  // The loop below uses one index for both lists, so their lengths must agree before it starts.
  ASSERT_EQ(lines.size(), allChecks().size()) << report().output;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The report keeps the order of allChecks(), and other tests here rely on that when they find
    // a line by its index.
    EXPECT_EQ(lines[i].name, allChecks()[i].name);
    EXPECT_EQ(lines[i].verdict, "pass") << lines[i].name << ": " << lines[i].detail;
    EXPECT_FALSE(lines[i].detail.empty())
        << lines[i].name << " passed without saying what it covered";
  }
  // The header and the summary must give the same number, the one the list of checks has.
  const std::string checks = std::to_string(allChecks().size()) + " checks";
  EXPECT_THAT(report().output,
              HasSubstr("seed 2024 (--seed 2024 repeats this run); " + checks +
                        ", each in a process of its own, stopped if it runs longer than 20 s"));
  EXPECT_THAT(report().output,
              HasSubstr("\n" + checks + ": " + std::to_string(allChecks().size()) + " passed\n"));
  // The hint belongs to a run in which something did not pass.
  EXPECT_THAT(report().output, Not(HasSubstr("To repeat a check")));
}

TEST_F(VorlanxReport, OnlyRunsOneCheckInThisProcessWithTheLineOfTheFullRun) {
  // The same seed gives a check the same random choices alone as among the others.
  for (const char* name : {"block-sizes", "property-values"}) {
    const ToolRun alone = runTool({"check", vorlanxModule(), "--only", name, "--seed", "2024"});
    EXPECT_TRUE(alone.exitedWith(0)) << alone.output;
    EXPECT_THAT(alone.output,
                HasSubstr(std::string("the check ") + name + " alone, in this process"));
    const std::vector<ReportLine> lines = checkLines(alone.output);
    ASSERT_EQ(lines.size(), 1u) << alone.output;
    const auto inFullRun = lineOf(checkLines(report().output), name);
    ASSERT_TRUE(inFullRun.has_value());
    // The reason tells what the check covered, so equal texts show equal choices. They would
    // differ if a check drew from a sequence that the checks before it had already moved on.
    EXPECT_EQ(lines[0].detail, inFullRun->detail);
    EXPECT_THAT(alone.output, HasSubstr("\n1 check: 1 passed\n"));
  }
}

TEST(CheckTool, AModuleOfAnotherShapePassesEveryCheck) {
  // Two audio inputs, no Bool, a GUI-only Float output, properties on the DSP side only, sleep at
  // a pin change: nothing a check relies on belongs to Vorlanx alone.
  const ToolRun run = runTool({"check", levelMeterModule(), "--seed", "2024"});
  EXPECT_TRUE(run.exitedWith(0)) << run.output;
  const std::vector<ReportLine> lines = checkLines(run.output);
  // The number of lines is compared first, because the loop after it would also be content with a
  // report that stopped halfway.
  ASSERT_EQ(lines.size(), allChecks().size()) << run.output;
  for (const ReportLine& line : lines)
    EXPECT_EQ(line.verdict, "pass") << line.name << ": " << line.detail;
  EXPECT_THAT(lineOf(lines, "pin-table")->detail,
              HasSubstr("7 rows (5 on the DSP side), 2 property pins"));
  EXPECT_THAT(lineOf(lines, "identity")->detail, HasSubstr("\"Level meter\""));
}

// The report of each module, in the order printed: its header line and its check lines.
std::vector<std::pair<std::string, std::vector<ReportLine>>> moduleReports(
    const std::string& output) {
  std::vector<std::pair<std::string, std::vector<ReportLine>>> reports;
  // Output without a header gives an empty list, which the callers notice by its size.
  std::size_t at = output.find("vxhost check ");
  while (at != std::string::npos) {
    // Only a header at the start of a line opens a new report. The hint for repeating a check can
    // hold the same words, but in the middle of its line.
    const std::size_t next = output.find("\nvxhost check ", at);
    // The line end found belongs to this part, hence the + 1. With a report that starts at 0 and
    // the line end at 99, the part is 100 characters long and the next one starts at 100. The last
    // part runs to the end and also holds the summary of the whole run, which checkLines passes
    // over because it does not look like a check's line.
    const std::string part =
        output.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
    reports.emplace_back(part.substr(0, part.find('\n')), checkLines(part));
    at = next == std::string::npos ? next : next + 1;
  }
  return reports;
}

TEST(CheckTool, HoldsEachModuleOfAFileToTheAbiAndReportsEachAlone) {
  const std::string file = threeModules();
  const ToolRun run =
      runTool({"check", file, "--only", "load,exports,pin-table,unknown-opcodes", "--seed", "3"});
  EXPECT_TRUE(run.exitedWith(0)) << run.output;
  const auto reports = moduleReports(run.output);
  ASSERT_EQ(reports.size(), 3u) << run.output;
  // Module 0 is named by the file alone; the number appears from module 1 on.
  EXPECT_EQ(reports[0].first, "vxhost check " + file);
  EXPECT_EQ(reports[1].first, "vxhost check " + file + " --module 1");
  EXPECT_EQ(reports[2].first, "vxhost check " + file + " --module 2");
  for (const auto& [header, lines] : reports) {
    ASSERT_EQ(lines.size(), 4u) << header;
    // The fourth check, unknown-opcodes, is looked at by itself below, because its reason differs
    // for the module without DSP pins.
    for (const char* name : {"load", "exports", "pin-table"}) {
      EXPECT_EQ(lineOf(lines, name)->verdict, "pass")
          << header << ": " << lineOf(lines, name)->detail;
    }
    EXPECT_THAT(lineOf(lines, "load")->detail, HasSubstr("the file holds 3 modules, 0 to 2"))
        << header;
  }
  EXPECT_EQ(lineOf(reports[0].second, "unknown-opcodes")->verdict, "pass");
  EXPECT_THAT(lineOf(reports[1].second, "pin-table")->detail,
              HasSubstr("3 rows (3 on the DSP side)"));
  // The label is GUI-only: its GUI side alone is sent the unknown opcodes.
  const auto guiOnly = lineOf(reports[2].second, "unknown-opcodes");
  EXPECT_EQ(guiOnly->verdict, "pass") << guiOnly->detail;
  EXPECT_THAT(guiOnly->detail,
              HasSubstr("GUI opcodes outside the table, sent to an initialised instance, each "
                        "answered 0; no DSP pins"));
  // With several modules in the file, a line that counts modules ends the output.
  EXPECT_THAT(run.output, HasSubstr("\n3 modules: 3 passed every check\n"));
}

TEST(CheckTool, FindsEveryModuleOfAFileWithoutTheLoadCheckAmongTheChosen) {
  // The file is loaded in the tool's process to count its modules only once a load check in a
  // child has passed, here one the run did not report.
  const ToolRun run =
      runTool({"check", threeModules(), "--only", "exports,pin-table", "--seed", "3"});
  EXPECT_TRUE(run.exitedWith(0)) << run.output;
  const auto reports = moduleReports(run.output);
  ASSERT_EQ(reports.size(), 3u) << run.output;
  for (const auto& [header, lines] : reports) {
    // The load check that ran to make counting possible must not show up as a third line.
    ASSERT_EQ(lines.size(), 2u) << header;
    EXPECT_EQ(lines[0].name, "exports");
  }
}

TEST(CheckTool, ModuleChoosesOneModuleOfTheFile) {
  const std::string file = threeModules();
  const ToolRun one =
      runTool({"check", file, "--module", "1", "--only", "load,exports", "--seed", "3"});
  EXPECT_TRUE(one.exitedWith(0)) << one.output;
  const auto reports = moduleReports(one.output);
  ASSERT_EQ(reports.size(), 1u) << one.output;
  // The header carries the number that was asked for, and the other two modules have no report.
  EXPECT_EQ(reports[0].first, "vxhost check " + file + " --module 1");
  // The numbers start at 0, so 3 is the first one past a file of three modules. It is a proper
  // value for the option, so the run goes ahead and fails its load check with status 1.
  const ToolRun missing =
      runTool({"check", file, "--module", "3", "--only", "load,exports", "--seed", "3"});
  EXPECT_TRUE(missing.exitedWith(1)) << missing.output;
  const std::vector<ReportLine> lines = checkLines(missing.output);
  // The check after load is still reported, as one that could not run.
  ASSERT_EQ(lines.size(), 2u) << missing.output;
  EXPECT_EQ(lines[0].verdict, "FAIL");
  EXPECT_EQ(lines[0].detail, "the file holds 3 modules, 0 to 2; there is no module 3");
  EXPECT_EQ(lines[1].detail, "needs a module that loads");
  // The repeat line names the tool as it was started (under wine, its Windows path).
  EXPECT_THAT(missing.output, HasSubstr(" check " + file + " --module 3 --only load --seed 3\n"));
  // A number outside the option's range is a mistake in the command itself: status 2, where the
  // missing module above gave 1.
  const ToolRun bad = runTool({"check", file, "--module", "-1"});
  EXPECT_TRUE(bad.exitedWith(2)) << bad.output;
  EXPECT_THAT(bad.output, HasSubstr("--module -1: not a whole number from 0 to 4095"));
}

TEST(CheckTool, AModuleWithoutAGuiSideIsPlayedAndCheckedOnItsDspSide) {
  const ToolRun run = runTool({"check", rectifierModule(), "--only",
                               "descriptors,instances,block-sizes,open-close", "--seed", "3"});
  EXPECT_TRUE(run.exitedWith(0)) << run.output;
  const std::vector<ReportLine> lines = checkLines(run.output);
  ASSERT_EQ(lines.size(), 4u) << run.output;
  for (const ReportLine& line : lines)
    EXPECT_EQ(line.verdict, "pass") << line.name << ": " << line.detail;
  // The reasons have to name what was really played, here DSP instances alone, so that a pass does
  // not claim a GUI side the module lacks.
  EXPECT_THAT(lineOf(lines, "descriptors")->detail,
              HasSubstr("two DSP instances: every descriptor word"));
  EXPECT_THAT(lineOf(lines, "instances")->detail,
              HasSubstr("DSP instances made, opened and closed; over the last"));
  EXPECT_THAT(lineOf(lines, "open-close")->detail,
              HasSubstr("DSP instances (no GUI side) made, run and closed"));
  EXPECT_THAT(lineOf(lines, "block-sizes")->detail,
              HasSubstr("runs at 48000 Hz with blocks of 1 to 8192 samples"));
}

TEST(CheckTool, ASkippedCheckIsNeitherPassedNorFailedInEveryReport) {
  // The GUI-only label has no DSP pins for a patch to play.
  const TemporaryFile json("skip-json");
  const TemporaryFile junit("skip-junit");
  const ToolRun run =
      runTool({"check", threeModules(), "--module", "2", "--only", "pin-table,block-sizes",
               "--seed", "3", "--json", json.path(), "--junit", junit.path()});
  // A skipped check does not count as a failure, so the status stays 0.
  EXPECT_TRUE(run.exitedWith(0)) << run.output;
  // One text for the three reports: the printed line, the JSON file and the JUnit file have to
  // give the same reason.
  const std::string reason = "the module has no DSP pins: its pin table has no row on the DSP side";
  const auto line = lineOf(checkLines(run.output), "block-sizes");
  ASSERT_TRUE(line.has_value()) << run.output;
  EXPECT_EQ(line->verdict, "skip");
  EXPECT_EQ(line->detail, reason);
  // The skipped check is part of the total but has a count of its own: 1 + 1 = 2.
  EXPECT_THAT(run.output, HasSubstr("\n2 checks: 1 passed, 1 skipped\n"));
  const std::string written = json.read();
  EXPECT_THAT(written, HasSubstr("\"module_number\": 2"));
  EXPECT_THAT(written, HasSubstr("\"name\": \"block-sizes\", \"result\": \"skip\", \"reason\": \"" +
                                 reason + "\""));
  EXPECT_THAT(written,
              HasSubstr("\"failed\": 0, \"crashed\": 0, \"timed_out\": 0, \"skipped\": 1"));
  const std::string xml = junit.read();
  // JUnit's counts include the skipped check among the tests, and neither among the failures nor
  // the errors.
  EXPECT_THAT(xml,
              HasSubstr(" (module 2)\" tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"1\""));
  EXPECT_THAT(xml, HasSubstr("<skipped message=\"" + reason + "\"/>"));
}

TEST(CheckTool, EveryModuleOfAnotherShapePassesEveryCheckThatApplies) {
  // A gain with an audio output, three modules in one file, many audio pins with odd names and an
  // auto-duplicated input, a module without a GUI side: each passes, and only the GUI-only module
  // skips, what needs DSP pins.
  const ToolRun run = runTool(
      {"check", gainModule(), threeModules(), manyPinsModule(), rectifierModule(), "--seed", "11"});
  EXPECT_TRUE(run.exitedWith(0)) << run.output;
  const auto reports = moduleReports(run.output);
  // The gain, the three modules of one file, the module with many pins and the rectifier make 1 +
  // 3 + 1 + 1 = 6 reports.
  ASSERT_EQ(reports.size(), 6u) << run.output;
  for (const auto& [header, lines] : reports) {
    ASSERT_EQ(lines.size(), allChecks().size()) << header;
    // Recognised by its header, since the check lines themselves do not say which module they
    // belong to.
    const bool guiOnly = header == "vxhost check " + threeModules() + " --module 2";
    for (const ReportLine& line : lines) {
      // The distance from the first line is the index of the check. This holds because the sizes
      // were found equal above and the report keeps the order of allChecks(). Only a check that
      // needs a patch to play may be skipped, and only for this module.
      const bool skipped = guiOnly && allChecks()[&line - lines.data()].needs == Needs::Patch;
      EXPECT_EQ(line.verdict, skipped ? "skip" : "pass")
          << header << ": " << line.name << ": " << line.detail;
    }
  }
  // The GUI-only module's GUI side is still held to the rules of every host call.
  const auto& guiOnly = reports[3].second;
  EXPECT_THAT(lineOf(guiOnly, "own-descriptor")->detail,
              HasSubstr("rounds over 3 GUI instances (no DSP pins): "));
  EXPECT_THAT(lineOf(guiOnly, "calling-thread")->detail,
              HasSubstr("GUI instances (no DSP pins), each on a new host thread: "));
  EXPECT_THAT(run.output, HasSubstr("\n6 modules: 6 passed every check\n"));
}

TEST(CheckTool, AnotherSeedMakesOtherChoicesAndAnUnseededRunPrintsItsSeed) {
  // Runs one check with the seed arguments given and returns the whole output with the check's
  // reason. It uses EXPECT only, since a failed ASSERT returns without a value, which a function
  // with a result does not allow. That is why a missing line gives an empty reason instead of an
  // index out of range.
  const auto detail = [](const std::vector<std::string>& seed) {
    std::vector<std::string> arguments = {"check", vorlanxModule(), "--only", "sample-rates"};
    arguments.insert(arguments.end(), seed.begin(), seed.end());
    const ToolRun run = runTool(arguments);
    EXPECT_TRUE(run.exitedWith(0)) << run.output;
    const std::vector<ReportLine> lines = checkLines(run.output);
    return std::pair{run.output, lines.empty() ? std::string() : lines[0].detail};
  };
  // No seed is given, so the tool picks one and has to print it. The match below points into this
  // text, which must therefore outlive it.
  const auto [unseeded, unseededDetail] = detail({});
  std::smatch seed;
  // The \1 demands that the option in brackets repeats the very seed printed before it.
  ASSERT_TRUE(std::regex_search(unseeded, seed,
                                std::regex(R"(seed ([0-9]+) \(--seed \1 repeats this run\))")))
      << unseeded;
  // The printed seed has to bring back the choices of the run that made it up.
  EXPECT_EQ(detail({"--seed", seed[1]}).second, unseededDetail);
  // Different from the tool's own seed whatever that was: 1, unless the tool picked 1, and then 2.
  const std::string other = seed[1] == "1" ? "2" : "1";
  EXPECT_NE(detail({"--seed", other}).second, unseededDetail);
}

TEST(CheckTool, ListsEveryCheckWithWhatItVerifies) {
  const ToolRun run = runTool({"check", "--list"});
  EXPECT_TRUE(run.exitedWith(0)) << run.output;
  for (const CheckInfo& check : allChecks()) {
    // The space after the name keeps a check from being found as the beginning of a longer name.
    EXPECT_THAT(run.output, HasSubstr(std::string(check.name) + " ")) << check.name;
    EXPECT_THAT(run.output, HasSubstr(check.summary)) << check.name;
  }
}

TEST(CheckTool, BadUsageExitsWith2AndSaysWhatIsWrong) {
  const std::string module = vorlanxModule();
  // Each row is a command the tool must refuse, with a piece of the message it must give. The
  // value 63 is one below the smallest memory limit accepted, and the row with x.json twice would
  // have two reports written to one file.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"check", module, "--only", "nosuch"},
       "vxhost check: error: unknown check \"nosuch\"; the checks are load, exports, identity,"},
      {{"check", module, "--timeout", "0"}, "--timeout"},
      {{"check", module, "--timeout", "-5"}, "--timeout"},
      {{"check", module, "--memory-limit", "63"},
       "--memory-limit 63: not a whole number of MiB from 64 to 1048576"},
      {{"check", module, "--memory-limit", "lots"}, "--memory-limit lots"},
      {{"check", module, "--seed", "soon"}, "--seed"},
      {{"check", module, "--list", "--only", "load"}, "excludes"},
      {{"check", module, "--seeds", "many"}, "--seeds many: not a whole number"},
      {{"check", module, "--json", "x.json", "--junit", "x.json"},
       "--json already writes that file"},
      {{"check", "--bogus"}, "--bogus"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(c.arguments);
    // Status 2 is kept for a wrong command, so that a script can tell it from a module that
    // failed, which gives 1.
    EXPECT_TRUE(run.exitedWith(2)) << run.output;
    EXPECT_THAT(run.output, HasSubstr(c.message)) << run.output;
  }
}

TEST(CheckTool, AMissingModuleFileExitsWith1) {
  const ToolRun run = runTool({"check", "/nonexistent/vorlanx.sem"});
  // The command is well formed, so a file that is not there counts as a failure and not as bad
  // usage.
  EXPECT_TRUE(run.exitedWith(1)) << run.output;
  EXPECT_THAT(run.output, HasSubstr("vxhost check: error: /nonexistent/vorlanx.sem: no such file"));
}

TEST(CheckTool, OnlyRunsTheCheckInThisProcessSoACrashEndsTheTool) {
  const ToolRun run =
      runTool({"check", brokenModule(), "--only", "pin-counts", "--seed", "1"}, "trusts-pin-count");
  // The process ends in the middle of the check (under AddressSanitizer with its report and
  // status 1, elsewhere by the signal or exception itself): no verdict, no summary.
  EXPECT_FALSE(run.exitedWith(0)) << run.output;
  EXPECT_TRUE(checkLines(run.output).empty()) << run.output;
  EXPECT_THAT(run.output, Not(HasSubstr("1 check:")));
}

// The summary's line for repeating a check names the tool as it was started (under wine, which
// hands a Windows program its own path the Windows way, by that), then the arguments.
void expectRepeatHint(const std::string& output, const std::string& arguments) {
  // The text up to the command is fixed; what follows it, to the end of that line, is the hint
  // compared below.
  const std::string lead = "To repeat a check in this process, under a debugger if need be: ";
  // The assertions in this function return from here only; the test that called it goes on.
  const std::size_t at = output.find(lead);
  ASSERT_NE(at, std::string::npos) << output;
  // From the end of the lead to the line end: the position of the line end less the start and the
  // length of the lead.
  const std::string hint =
      output.substr(at + lead.size(), output.find('\n', at) - at - lead.size());
#if defined(_WIN32)
  const std::size_t tool = hint.rfind(arguments);
  // The arguments must be the very end of the hint. The last place they occur is taken, as the
  // path of the tool comes before them.
  ASSERT_TRUE(tool != std::string::npos && tool + arguments.size() == hint.size()) << hint;
  // The path may have a drive letter and may be quoted. The \1 at the end asks for a closing quote
  // exactly when there was an opening one.
  EXPECT_TRUE(std::regex_match(hint.substr(0, tool),
                               std::regex("(\"?)([A-Z]:)?[^ ]*[/\\\\]vxhost[.]exe\\1")))
      << hint;
#else
  // The arguments begin with a space, so they are joined to the tool's name as they are.
  EXPECT_EQ(hint, quotedWord(VXHOST_CHECK_TOOL) + arguments);
#endif
}

// The faults a check in a child process must survive: a crash, a hang, instances left behind.
struct ChildFault {
  const char* fault;
  const char* check;
  const char* verdict;
  const char* detail;  // a regex for the whole detail
  // The limit holds for each check's process, not for the run as a whole.
  double timeoutSeconds;
};

void PrintTo(const ChildFault& fault, std::ostream* out) {
  *out << fault.fault << " -> " << fault.check;
}

class BrokenModuleInChildren : public ::testing::TestWithParam<ChildFault> {};

TEST_P(BrokenModuleInChildren, TheFaultFailsItsCheckAndTheRunGoesOn) {
  const ChildFault& expected = GetParam();
  char timeout[16];
  // %g writes 20 as "20" and not as "20.000000", which is also the form in which the report names
  // the limit.
  std::snprintf(timeout, sizeof timeout, "%g", expected.timeoutSeconds);
  const ToolRun run =
      runTool({"check", brokenModule(), "--seed", "7", "--timeout", timeout}, expected.fault);
  EXPECT_TRUE(run.exitedWith(1)) << run.output;
  const std::vector<ReportLine> lines = checkLines(run.output);
  // A crash or a hang ends the process of one check only, so the report still has to be complete.
  ASSERT_EQ(lines.size(), allChecks().size())
      << run.output;  // every check reported, after the fault too
  const auto line = lineOf(lines, expected.check);
  ASSERT_TRUE(line.has_value()) << run.output;
  // The other checks may fail from the same fault as well; this case asks about the expected one.
  EXPECT_EQ(line->verdict, expected.verdict) << run.output;
  EXPECT_TRUE(std::regex_match(line->detail, std::regex(expected.detail))) << line->detail;
  // The module itself loads in spite of the fault, so the verdict is not a matter of a file that
  // was never tried.
  EXPECT_EQ(lineOf(lines, "load")->verdict, "pass");
  // The hint names the first check that did not pass, so a row's fault must not upset a check that
  // stands earlier in the list. The time limit given above is not part of the hint.
  expectRepeatHint(run.output, " check " + quotedWord(brokenModule()) + " --only " +
                                   expected.check + " --seed 7");
}

// Each row costs a complete run of the checks. A check that hangs uses up its whole time limit, so
// that row has 8 s instead of 20, and its expected reason names the same number: the two have to
// change together.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenModuleInChildren,
    ::testing::Values(
        ChildFault{
            "unknown-kind", "exports", "FAIL",
            "makeModule\\(0, 3\\) made an instance; the file holds module 0 only, of kinds 1 "
            "\\(DSP\\) and 2 \\(GUI\\)",
            20},
        ChildFault{"descriptor-reserved", "descriptors", "FAIL",
                   "the first DSP descriptor's reserved word at offset 16 is 1, not 0", 20},
        ChildFault{"trusts-pin-count", "pin-counts", "CRASH", NullAccess, 20},
        ChildFault{"hang-on-reopen", "open-close", "TIMEOUT", "still running after 8 s; stopped",
                   8},
        ChildFault{"large-block-crash", "block-sizes", "CRASH", NullAccess, 20},
        ChildFault{"low-rate-divide", "sample-rates", "CRASH", DivideByZero, 20},
        ChildFault{"nan-property-crash", "property-values", "CRASH", NullAccess, 20},
        ChildFault{"unknown-event-type", "events", "CRASH", NullAccess, 20},
        ChildFault{"prints-without-bound", "block-sizes", "FAIL",
                   "its process wrote more than 16 MiB to its standard output and error; stopped",
                   20}),
    [](const ::testing::TestParamInfo<ChildFault>& info) {
      // Named by the fault alone, with dashes replaced as GoogleTest requires, so a fault can
      // stand in this table once.
      std::string name = info.param.fault;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST(CheckTool, AChildsOutputIsKeptInShortLinesAndItsFlowIsStopped) {
  // The module writes lines of 64 KiB without end: the check's process is stopped after 16 MiB,
  // the parent shows a few lines of it, each cut short, and the run goes on.
  const ToolRun run = runTool({"check", brokenModule(), "--seed", "7"}, "prints-without-bound");
  const auto line = lineOf(checkLines(run.output), "block-sizes");
  // Only the start of the output is shown on a failure, so that the message does not itself flood
  // the log.
  ASSERT_TRUE(line.has_value()) << run.output.substr(0, 4000);
  EXPECT_EQ(line->verdict, "FAIL");
  // The excerpt's own form: 200 characters of the line, then the count of the rest. The number is
  // left open because it depends on how much of the line was kept.
  EXPECT_TRUE(std::regex_search(run.output,
                                std::regex("\\| x{200} \\.\\.\\. \\([0-9]+ more characters\\)\n")))
      << run.output;
  // The process is stopped after 16 MiB, which is 1024 times this bound, so an uncut line cannot
  // slip through.
  EXPECT_LT(run.output.size(), 16384u)
      << "the report holds more of the module's output than an excerpt";
}

// The lines under a crash's verdict line, as the report shows them: its own and the child's.
std::vector<std::string> linesUnder(const std::string& output, const std::string& check) {
  std::vector<std::string> lines;
  std::istringstream text(output);
  std::string line;
  bool under = false;
  while (std::getline(text, line)) {
    // A check's own line has two spaces and then its verdict, with the name from column 11 on. The
    // lines under it are indented further and so have a space in column 2 as well.
    if (line.rfind("  ", 0) == 0 && line.size() > 11 && line[2] != ' ') {
      // A new check's line also ends the block before it. The spaces around the name make it match
      // as a whole word only.
      under = line.find(" " + check + " ") != std::string::npos;
      continue;
    }
    // This comes before the test for an empty line, because the report has one after its header,
    // before the first check, that must not end the search.
    if (!under) continue;
    // An empty line closes the list of checks; what follows is the summary.
    if (line.empty()) break;
    lines.push_back(line.substr(line.find_first_not_of(' ')));
  }
  return lines;
}

TEST(CheckTool, ACrashIsToldWithItsAddressesItsModuleCallAndWhatTheModulePrinted) {
  // The module prints a line, which stdio keeps in its buffer while standard output is a pipe,
  // then writes through null at an open.
  struct Folder {
    // The space and the brackets make the path one that has to be quoted in the commands of the
    // report. The process id keeps two test programs running at once out of each other's folder.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vxhost check test (" + std::to_string(getpid()) + ")");
    Folder() { std::filesystem::create_directories(path); }
    // Runs also when an assertion leaves the test early, so the copied module does not stay
    // behind.
    ~Folder() { std::filesystem::remove_all(path); }
  } const made;
  const std::filesystem::path& folder = made.path;
  const std::string module = (folder / "broken module.sem").string();
  // A folder left by an earlier process with the same id may still hold a copy, which would
  // otherwise make this call throw.
  std::filesystem::copy_file(brokenModule(), module,
                             std::filesystem::copy_options::overwrite_existing);
  const ToolRun run = runTool({"check", module, "--seed", "7", "--only", "load,block-sizes"},
                              "prints-then-crashes");
  EXPECT_TRUE(run.exitedWith(1)) << run.output;
  const auto line = lineOf(checkLines(run.output), "block-sizes");
  ASSERT_TRUE(line.has_value()) << run.output;
  EXPECT_EQ(line->verdict, "CRASH");
  EXPECT_TRUE(std::regex_match(line->detail, std::regex(NullAccess))) << line->detail;
  const std::vector<std::string> under = linesUnder(run.output, "block-sizes");
  // Three lines of the crash report, for the access, the place and the call, and one line of the
  // module's output.
  ASSERT_EQ(under.size(), 4u) << run.output;
  EXPECT_EQ(under[0], "writing address 0x0");
  // The module named as given, quoted for the shell, with the address addr2line takes.
  std::smatch where;
  // An ASSERT, because the groups are read below. Group 1 is the offset in the module, 2 the name
  // of the tool, 3 its optional prefix for Windows files, 4 the quoted path and 5 the address.
  ASSERT_TRUE(std::regex_match(
      under[1], where,
      std::regex("at 0x[0-9a-f]+, broken module\\.sem\\+0x([0-9a-f]+) \\(((i686-w64-mingw32-)?"
                 "addr2line) -f -e (.*) (0x[0-9a-f]+)\\)")))
      << under[1];
  EXPECT_EQ(where[4], quotedWord(module));
  EXPECT_EQ(under[2], "during dispatcher opcode 0 (Open) of the DSP instance at sample clock 0");
  // The line was still in the module's buffer at the crash, so it can only be here if the buffer
  // was written out before the process ended.
  EXPECT_EQ(under[3], "| broken module: about to write through null");
  expectRepeatHint(run.output, " check " + quotedWord(module) + " --only block-sizes --seed 7");
#if !defined(_WIN32)
  // The address is the module's own: addr2line finds the function that made the write.
  if (std::filesystem::exists("/usr/bin/addr2line")) {
    // The command the report suggests is run for real, with the plain path in place of the quoted
    // one, as no shell takes part. The -C turns the mangled name into a readable one.
    ChildRequest request;
    request.program = "/usr/bin/addr2line";
    request.arguments = {"-f", "-C", "-e", module, where[5]};
    const ChildExit found = runChild(request);
    EXPECT_THAT(found.output, HasSubstr("writeThroughNull")) << under[1];
  }
#endif
}

TEST(CheckTool, OneCheckAloneWithATimeLimitRunsInAProcessOfItsOwnAndEnds) {
  // Without --timeout the check would run in this process and hang there for good.
  const ToolRun run =
      runTool({"check", brokenModule(), "--seed", "7", "--only", "open-close", "--timeout", "2"},
              "hang-on-reopen", 120.0);
  EXPECT_TRUE(run.exitedWith(1)) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr(
                  "1 check, each in a process of its own, stopped if it runs longer than 2 s"));
  const auto line = lineOf(checkLines(run.output), "open-close");
  ASSERT_TRUE(line.has_value()) << run.output;
  EXPECT_EQ(line->verdict, "TIMEOUT");
  EXPECT_EQ(line->detail, "still running after 2 s; stopped");
}

TEST(CheckTool, AModuleAllocatingWithoutBoundReachesTheMemoryLimitByName) {
  // The sanitizer reserves a very large range of addresses for its own use, which a limit on the
  // address space would forbid.
  if (!canLimitMemory()) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  const ToolRun run = runTool({"check", brokenModule(), "--seed", "7", "--memory-limit", "256"},
                              "allocates-without-bound");
  EXPECT_TRUE(run.exitedWith(1)) << run.output;
  // The header names the limit only in a run that was given one, as the other expected headers
  // here end with the time.
  EXPECT_THAT(run.output,
              HasSubstr(
                  "checks, each in a process of its own, stopped if it runs longer than 20 s, "
                  "with 256 MiB of memory"));
  const std::vector<ReportLine> lines = checkLines(run.output);
  ASSERT_EQ(lines.size(), allChecks().size()) << run.output;
  const auto line = lineOf(lines, "block-sizes");
  // The process does end by a signal or an exception, but the verdict is FAIL and not CRASH: the
  // limit is the cause, and the reason puts it first.
  EXPECT_EQ(line->verdict, "FAIL");
  EXPECT_TRUE(
      std::regex_match(line->detail,
                       std::regex("reached the memory limit of 256 MiB \\(--memory-limit\\); its "
                                  "process then ended by (signal|exception) .*")))
      << line->detail;
  // The limit is met in the process of one check, so another check of the same module still
  // passes.
  EXPECT_EQ(lineOf(lines, "pin-counts")->verdict, "pass");
}

TEST(CheckTool, AModuleThatDoesNotLoadFailsLoadAndSkipsTheRest) {
  const ToolRun run = runTool({"check", brokenModule(), "--seed", "7"}, "no-module-zero");
  EXPECT_TRUE(run.exitedWith(1)) << run.output;
  const std::vector<ReportLine> lines = checkLines(run.output);
  ASSERT_EQ(lines.size(), allChecks().size()) << run.output;
  // The load check is the first of the list, so it is the one that tells what is wrong with the
  // file.
  EXPECT_EQ(lines[0].verdict, "FAIL");
  EXPECT_THAT(lines[0].detail, HasSubstr("not a module of this ABI (it has no module number 0)"));
  // Starts at 1, after the load check. The rest is skipped with one and the same reason, so a
  // single fault is not reported as many.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].verdict, "skip") << lines[i].name;
    EXPECT_EQ(lines[i].detail, "needs a module that loads");
  }
  // The number passed is printed even when it is 0, while crashes and timeouts, which did not
  // occur, are left out. One failed check and the skipped rest add up to the total.
  EXPECT_THAT(run.output, HasSubstr("\n" + std::to_string(allChecks().size()) +
                                    " checks: 0 passed, 1 failed, " +
                                    std::to_string(allChecks().size() - 1) + " skipped\n"));
}

}  // namespace
}  // namespace vxhost::check::test
