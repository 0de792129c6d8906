// The validator's runner API in this process, where no child is needed: every check passes on the
// broken module without a fault, and each fault that only fails (no crash, no hang, no instance
// left behind) fails its own check with a reason that names it. Also the parts of the runner a
// report is made from: the verdict file, the excerpt of a child's output, the crash names, the
// printer and the platform-independent random sequence.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <regex>
#include <sstream>

#include "check_test_support.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/random.h"
#include "vxhost/check/report/report_printer.h"
#include "vxhost/check/runner/command_words.h"
#include "vxhost/check/runner/crash_report.h"
#include "vxhost/check/runner/output_capture.h"

namespace vxhost::check {
// A check shows in test listings by its name.
void PrintTo(const CheckInfo& check, std::ostream* out) { *out << check.name; }
}  // namespace vxhost::check

namespace vxhost::check::test {
namespace {

using ::testing::HasSubstr;

// GoogleTest shows the parameter of a failed case through the PrintTo above, which it finds only
// because that function stands in CheckInfo's own namespace.
class EveryCheck : public ::testing::TestWithParam<CheckInfo> {};

TEST_P(EveryCheck, PassesOnTheBrokenModuleWithoutAFault) {
  // The check runs inside the test process, so a crash or a hang here would take the whole test
  // program with it. No fault is set, and the fixed seed 99 keeps the random choices the same from
  // run to run.
  const CheckResult result = runCheckHere(GetParam(), brokenModule(), 99);
  EXPECT_EQ(result.verdict, Verdict::Pass) << result.detail;
}

// begin() and end() come from two separate calls, so allChecks() has to hand out the same list
// both times. A check added to that list is tested here without a change to this file.
INSTANTIATE_TEST_SUITE_P(Checks, EveryCheck,
                         ::testing::ValuesIn(allChecks().begin(), allChecks().end()),
                         [](const ::testing::TestParamInfo<CheckInfo>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in the name
                           // of a parameterised case, so "pin-table" becomes "pin_table".
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// One row of the table below: the value given to the broken module's fault variable, the check
// that has to notice it, and what that check must say.
struct Fault {
  const char* fault;
  const char* check;
  const char* detail;  // a regex the reason must match somewhere
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.fault << " -> " << fault.check;
}

class BrokenModuleHere : public ::testing::TestWithParam<Fault> {};

TEST_P(BrokenModuleHere, TheFaultFailsItsCheckWithAReasonThatNamesIt) {
  const Fault& expected = GetParam();
  // Set before the check runs and reset to the empty string by the destructor, also when an
  // assertion leaves the test early. Without the reset the fault would reach the cases that run
  // later in this process.
  const FaultInThisProcess fault(expected.fault);
  const CheckInfo* check = findCheck(expected.check);
  // A check name misspelt in the table ends the case here, before the pointer is dereferenced.
  ASSERT_NE(check, nullptr);
  // The optional lets the guard be made for one fault only and still live to the end of the test.
  // The other faults stay under leak detection, so a leak nobody expects from them is still
  // reported.
  std::optional<LeaksAllowed> leaks;
  if (std::string_view(expected.fault) == "close-keeps-instance") leaks.emplace();
  const CheckResult result = runCheckHere(*check, brokenModule(), 7);
  EXPECT_EQ(result.verdict, Verdict::Fail);
  // This searches rather than matches, so a pattern without ^ and $ leaves the text around it
  // free. Rows that hold the whole reason carry both anchors.
  EXPECT_TRUE(std::regex_search(result.detail, std::regex(expected.detail))) << result.detail;
}

// The numbers in the patterns follow the broken module's shape: row 9 is the first past the table,
// so its rows are 0 to 8, and a list of 4 items takes the values 0 to 3, which leaves the default
// 7 outside. A change to that module's pins has to be carried over here.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenModuleHere,
    ::testing::Values(
        Fault{"other-module-number", "exports",
              "^getModuleProperties\\(1\\) answered 1, but makeModule\\(1, 1\\) and "
              "makeModule\\(1, 2\\) made no "
              "instance$"},
        Fault{"moving-about-text", "identity",
              "^getModuleProperties\\(0\\) answered other text addresses at its second call; the "
              "texts must be "
              "static$"},
        Fault{"unterminated-name", "identity", "^the name has no NUL within its first 4096 bytes$"},
        Fault{"unknown-opcode-answer", "unknown-opcodes",
              "^DSP dispatcher opcode -1 answered -1, not 0$"},
        Fault{"gui-unknown-opcode", "unknown-opcodes",
              "^GUI dispatcher opcode 13 answered 1, not 0$"},
        Fault{"past-table-answer", "pin-table",
              "^row 9, the first past the table, answered 0 but wrote byte [0-9]+ of the record$"},
        Fault{"list-default-outside", "pin-table",
              "^row 4 \"Sampling Method\"'s default 7 is not inside its list of 4 items$"},
        Fault{"instance-limit", "open-close", "makeModule\\(0, (DSP|GUI)\\) made no instance"},
        Fault{"unknown-event-pin", "events",
              "host opcode 0 \\(SetPinState\\) named DSP pin -?[0-9]+, but the host reported 8 DSP "
              "pins \\(0 to 7\\)"},
        Fault{"runaway-period", "runaway",
              "^run 1: .*: the module queued more than 1000 events due at sample clock [0-9]+$"},
        Fault{"queue-flood", "runaway", "the module queued more than 65536 events at once"},
        Fault{"foreign-descriptor", "own-descriptor",
              "host opcode 0 \\(SetPinState\\) carried the descriptor .* of another instance, not "
              "the caller's own"},
        Fault{"silent-routine-change", "routine-changes",
              "the descriptor's routine word changed from .* to .* without host opcode 22"},
        Fault{"own-thread-host-call", "calling-thread",
              "^round 1 \\(.*\\): during .*, host opcode 0 \\(SetPinState\\) came from another "
              "thread than the one the host called the module on \\(a thread the host never called "
              "the module on\\)"},
        Fault{"trusts-call-time", "host-timings",
              "^input 1 \\(44100 Hz, blocks of 64\\), delayed calls time rounded down to the "
              "block's start: the module "
              "made no report on its outputs from sample clock [0-9]+ to 88200 \\(the end of the "
              "run\\) while its input "
              "streamed; with delayed calls exact it made [0-9]+ reports and never went more than "
              "[0-9]+ samples without one$"},
        Fault{"close-keeps-instance", "instances",
              "^400 DSP instances made, opened and closed, one after another, left the heap [0-9]+ "
              "bytes larger "
              "\\(about [0-9]+ bytes each\\): Close answered 1 but did not free the instance"},
        Fault{"copied-descriptor", "own-descriptor",
              "[0-9]+ host calls? carried a descriptor that the host never handed out"},
        // Breaches the audit finds in whatever check runs the module.
        Fault{"report-state-3", "block-sizes",
              "host opcode 0 \\(SetPinState\\) reported state 3 on DSP pin 0; the pin states are 0 "
              "\\(Static\\), "
              "1 \\(OneShot\\) and 2 \\(Streaming\\)"},
        Fault{
            "null-routine", "routine-changes",
            "after open, the descriptor's routine word is null: the host has no routine to call"}),
    [](const ::testing::TestParamInfo<Fault>& info) {
      // The case is named by its fault alone. A second row with the same fault would give two
      // cases one name, which GoogleTest refuses, even if the rows named different checks.
      std::string name = info.param.fault;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST(RoutineChanges, SizesItsScheduleToTheHostsQueueForAListOf65535Items) {
  // Three changes to every item are three times as many events as the host's queue holds: the
  // check queues them a stretch at a time and passes, blaming the module for nothing.
  const FaultInThisProcess fault("long-list");
  const CheckResult result = runCheckHere(*findCheck("routine-changes"), brokenModule(), 7);
  EXPECT_EQ(result.verdict, Verdict::Pass) << result.detail;
  // Three changes to each of 65535 items are 196605, so the long list makes up all but 12 of this
  // count. The space in front keeps the number from matching as the end of a longer one.
  EXPECT_THAT(result.detail, HasSubstr(" 196617 property changes"));
}

TEST(ResultFile, CarriesTheVerdictAndAReasonOfSeveralLines) {
  // The same file serves the three writes below, so writeResultFile has to replace what the file
  // held; anything left of the first reason would spoil the later reads. The destructor removes
  // the file.
  const TemporaryFile file("result-test");
  writeResultFile(file.path(),
                  CheckResult{"pin-table", Verdict::Fail, "row 3 has no name\nand more", {}});
  // The reader is handed the file's text and the name of the check the caller expects.
  const auto read = readResultFile(file.read(), "pin-table");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->verdict, Verdict::Fail);
  // The line end inside the reason has to survive the way through the file, because the report
  // prints the second part on a line of its own.
  EXPECT_EQ(read->detail, "row 3 has no name\nand more");
  writeResultFile(file.path(), CheckResult{"load", Verdict::Pass, "", {}});
  // A verdict without a reason is complete too.
  EXPECT_EQ(readResultFile(file.read(), "load")->verdict, Verdict::Pass);
  // A check that does not apply reaches the parent as skipped, with its reason.
  writeResultFile(file.path(),
                  CheckResult{"events", Verdict::Skip, "the module has no GUI side", {}});
  const auto skipped = readResultFile(file.read(), "events");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->verdict, Verdict::Skip);
  EXPECT_EQ(skipped->detail, "the module has no GUI side");
  // A child that died while writing leaves nothing the parent takes for a verdict.
  for (const char* broken : {"", "pass", "crash\nreason", "passed\n"}) {
    // Four ways to be no verdict: nothing written, a word whose line end is missing, a verdict a
    // child cannot give about itself, and a word that merely begins like a known one.
    EXPECT_FALSE(readResultFile(broken, "load").has_value()) << broken;
  }
}

TEST(OutputExcerpt, KeepsShortOutputWholeAndCutsTheMiddleOfLongOutput) {
  // The carriage return goes with its line end, and the empty line at the end of the output is
  // dropped.
  EXPECT_EQ(outputExcerpt("one\r\ntwo\n\n"), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(outputExcerpt("").empty());
  std::string longText;
  for (int i = 1; i <= 30; ++i) longText += "line " + std::to_string(i) + "\n";
  const std::vector<std::string> excerpt = outputExcerpt(longText);
  // Of 30 lines the first 8 and the last 4 stay, with one "..." for the 18 between them: 8 + 1 + 4
  // = 13.
  ASSERT_EQ(excerpt.size(), 13u);
  EXPECT_EQ(excerpt.front(), "line 1");
  EXPECT_EQ(excerpt[7], "line 8");
  EXPECT_EQ(excerpt[8], "...");
  EXPECT_EQ(excerpt[9], "line 27");
  EXPECT_EQ(excerpt.back(), "line 30");
  // A long line is cut and says how much it held.
  const std::vector<std::string> cut = outputExcerpt(std::string(100000, 'x') + "\nend\n");
  ASSERT_EQ(cut.size(), 2u);
  // The first 200 characters stay and the rest is counted: 100000 - 200 = 99800.
  EXPECT_EQ(cut[0], std::string(200, 'x') + " ... (99800 more characters)");
  EXPECT_EQ(cut[1], "end");
}

TEST(OutputCapture, KeepsEverythingThatFitsAndElseTheHeadAndTheTailAtLineEnds) {
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;
  };
  const std::string many = [] {
    std::string text;
    // 10 lines of 7 bytes, 90 of 8 and 900 of 9 make 8890 bytes, far more than the 60 the capture
    // keeps.
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }();
  const Case cases[] = {
      {{}, ""},
      {{"ab", "cd\n", "ef"}, "abcd\nef"},
      {{std::string(20, 'h') + std::string(40, 't')}, std::string(20, 'h') + std::string(40, 't')},
      {{many}, "line 0\nline 1\n...\nline 996\nline 997\nline 998\nline 999\n"},
      // Written in many small pieces, the same.
      {[&] {
         std::vector<std::string> pieces;
         // One string of a single character for each byte, so that the cuts cannot depend on where
         // a piece happens to end.
         for (const char c : many) pieces.emplace_back(1, c);
         return pieces;
       }(),
       "line 0\nline 1\n...\nline 996\nline 997\nline 998\nline 999\n"},
  };
  for (const Case& c : cases) {
    // A capture gathers what it is given, so each case needs a new one.
    OutputCapture capture(20, 40);
    std::uint64_t total = 0;
    for (const std::string& piece : c.pieces) {
      capture.add(piece.data(), piece.size());
      total += piece.size();
    }
    EXPECT_EQ(capture.text(), c.expected);
    // The total counts the bytes that were added, not those kept: 8890 for the long text, of which
    // 54 come back, the "..." line included.
    EXPECT_EQ(capture.total(), total);
  }
}

TEST(CrashNames, NameExceptionCodesAndSignals) {
  EXPECT_EQ(exceptionDescription(0xC0000005u),
            "0xC0000005 EXCEPTION_ACCESS_VIOLATION (access violation)");
  EXPECT_EQ(exceptionDescription(0xC0000094u),
            "0xC0000094 EXCEPTION_INT_DIVIDE_BY_ZERO (integer division by zero)");
  EXPECT_EQ(exceptionDescription(0xC00000FDu),
            "0xC00000FD EXCEPTION_STACK_OVERFLOW (stack overflow)");
  // A code without a known name is shown as the bare number, with nothing after it.
  EXPECT_EQ(exceptionDescription(0xC0001234u), "0xC0001234");
  EXPECT_EQ(signalDescription(SIGSEGV), "SIGSEGV (segmentation fault)");
  EXPECT_THAT(signalDescription(SIGFPE), HasSubstr("SIGFPE"));
  EXPECT_EQ(signalDescription(1000), "signal 1000");
}

TEST(ReportPrinter, AlignsTheLinesShowsTheChildsOutputAndSumsUp) {
  std::ostringstream out;
  // The printer gets the whole list of checks and not just the four results, and the name column
  // comes out 17 wide: 15 for a name as long as routine-changes, and two spaces. With the 11
  // columns before it, a second line of a reason starts at column 28.
  ReportPrinter printer(out, allChecks());
  const std::vector<CheckResult> results = {
      {"load", Verdict::Pass, "exported", {}},
      {"pin-table", Verdict::Fail, "row 9 answered 1\nand wrote the name", {}},
      {"block-sizes",
       Verdict::Crash,
       "ended by signal SIGSEGV (segmentation fault)",
       {"AddressSanitizer: SEGV"}},
      {"runaway", Verdict::Timeout, "still running after 20 s; stopped", {}},
  };
  // The text is written to the stream as the calls are made, so the header has to come before the
  // results and the summary after them.
  printer.header("m.sem", 5, "4 checks");
  for (const CheckResult& result : results) printer.result(result);
  // The return value is the exit status: 1 as soon as a check did not pass. Three checks here did
  // not, and the hint for repeating names the first of them, pin-table.
  EXPECT_EQ(printer.summary(results, "m.sem", std::nullopt, 5, "vxhost"), 1);
  const std::string name(std::string("routine-changes").size() + 2, ' ');
  EXPECT_EQ(out.str(),
            "vxhost check m.sem\n"
            "seed 5 (--seed 5 repeats this run); 4 checks\n"
            "\n"
            "  pass     load             exported\n"
            "  FAIL     pin-table        row 9 answered 1\n"
            "                            and wrote the name\n"
            "  CRASH    block-sizes      ended by signal SIGSEGV (segmentation fault)\n"
            "                            | AddressSanitizer: SEGV\n"
            "  TIMEOUT  runaway          still running after 20 s; stopped\n"
            "\n"
            "4 checks: 1 passed, 1 failed, 1 crashed, 1 timed out\n"
            "To repeat a check in this process, under a debugger if need be: vxhost check m.sem "
            "--only pin-table "
            "--seed 5\n");
  // A stream of its own, so that the text holds the summary alone. When everything passed, the
  // status is 0, the hint is left out and the zero counts are too.
  std::ostringstream passed;
  EXPECT_EQ(
      ReportPrinter(passed, allChecks()).summary({results[0]}, "m.sem", std::nullopt, 5, "vxhost"),
      0);
  EXPECT_EQ(passed.str(), "\n1 check: 1 passed\n");
}

TEST(ReportPrinter, TheRepeatHintNamesTheToolAsItWasStartedAndQuotesWhatTheShellWouldSplit) {
  const std::vector<CheckResult> results = {
      {"events", Verdict::Crash, "ended by signal SIGSEGV", {}}};
  std::ostringstream out;
  ReportPrinter(out, allChecks())
      .summary(results, "/tmp/my modules/it's.sem", std::nullopt, 9,
               "./build/native/vxhost/vxhost");
#if defined(_WIN32)
  EXPECT_THAT(out.str(),
              HasSubstr(
                  ": ./build/native/vxhost/vxhost check \"/tmp/my modules/it's.sem\" --only events "
                  "--seed 9\n"));
#else
  // An apostrophe cannot stand inside single quotes in a POSIX shell: the quotes are closed, the
  // apostrophe is escaped, and new quotes are opened.
  EXPECT_THAT(out.str(),
              HasSubstr(
                  ": ./build/native/vxhost/vxhost check '/tmp/my modules/it'\\''s.sem' --only "
                  "events --seed 9\n"));
#endif
  // A module of a file that holds several is named by its number, outside the quoted path.
  std::ostringstream numbered;
  ReportPrinter(numbered, allChecks()).summary(results, "my modules.sem", 2, 9, "vxhost");
#if defined(_WIN32)
  EXPECT_THAT(numbered.str(),
              HasSubstr(": vxhost check \"my modules.sem\" --module 2 --only events --seed 9\n"));
#else
  EXPECT_THAT(numbered.str(),
              HasSubstr(": vxhost check 'my modules.sem' --module 2 --only events --seed 9\n"));
#endif
}

TEST(CommandWords, QuoteWhatAShellOrTheWindowsRuntimeWouldReadOtherwise) {
  // Both ways of quoting work on text only and are tested on every platform. An empty word needs
  // quotes or it would vanish from the command. Under Windows' rules a backslash before a quote
  // escapes it, so the one that ends "C:\My Modules\" is doubled before the closing quote.
  const struct {
    const char* word;
    const char* shell;
    const char* windows;
  } cases[] = {
      {"plain/path.sem", "plain/path.sem", "plain/path.sem"},
      {"", "''", "\"\""},
      {"two words", "'two words'", "\"two words\""},
      {"it's", "'it'\\''s'", "it's"},
      {"a$HOME", "'a$HOME'", "a$HOME"},
      {"x;rm", "'x;rm'", "x;rm"},
      {"~/m.sem", "'~/m.sem'", "~/m.sem"},
      {"C:\\My Modules\\", "'C:\\My Modules\\'", "\"C:\\My Modules\\\\\""},
      {"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shellQuotedWord(c.word), c.shell) << c.word;
    EXPECT_EQ(windowsQuotedWord(c.word), c.windows) << c.word;
  }
  // The way of quoting is passed in as a function and applied word by word; only the word with a
  // space changes.
  EXPECT_EQ(commandText({"vxhost", "check", "a b.sem"}, shellQuotedWord), "vxhost check 'a b.sem'");
}

TEST(CrashReport, WhatTheCrashHandlerWritesReadsBackIntoTheLinesOfTheReport) {
  BoundaryCall call;
  call.kind = CallKind::Process;
  call.count = 4097;
  call.clock = 8192;
  // The crash text takes the call from what is noted at the moment it is made, so this must come
  // before it. Only a pointer is handed over, so the call has to live until the note is cleared.
  noteCallInProgress(&call);
  const std::uint64_t address = 0x10;
  const CrashText written(0x7f0012345678, &address, "reading", "/opt/mods/m.sem\nx", 0x2345);
  noteCallInProgress(nullptr);
  // Made after the note is cleared, without an address and without a module, this text has none of
  // the optional parts.
  const CrashText outside(0, nullptr, "", "", 0);

  const std::optional<CrashReport> report =
      readCrashReport(std::string(written.data(), written.size()));
  ASSERT_TRUE(report.has_value()) << written.data();
  EXPECT_EQ(report->instruction, 0x7f0012345678u);
  EXPECT_EQ(report->module, "/opt/mods/m.sem?x");  // a line end in a path cannot end the line
  // The crash lies in another file than the module named here, so the lines show the path from the
  // report itself.
  const std::vector<std::string> lines = describeCrash(*report, "mods/other.sem");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "reading address 0x10");
  // The expected text goes through quotedWord too, because the quotes around a path with a "?"
  // differ between platforms.
  EXPECT_EQ(lines[1], "at 0x7f0012345678, m.sem?x+0x2345 (addr2line -f -e " +
                          quotedWord("/opt/mods/m.sem?x") + " 0x2345)");
  EXPECT_EQ(lines[2], "during the DSP process routine (4097 samples) at sample clock 8192");

  const std::optional<CrashReport> nowhere =
      readCrashReport(std::string(outside.data(), outside.size()));
  ASSERT_TRUE(nowhere.has_value());
  // Without an address that was read or written, the line about it is left out, so two lines
  // remain instead of three.
  EXPECT_EQ(describeCrash(*nowhere, "m.sem"),
            (std::vector<std::string>{"at 0x0, in no module file",
                                      "outside any module call of the host"}));
  EXPECT_FALSE(readCrashReport("").has_value());
  // The text of a verdict file is not taken for a crash report.
  EXPECT_FALSE(readCrashReport("pass\n").has_value());
}

TEST(Random, FollowsTheSplitmix64ReferenceSequenceOnEveryPlatform) {
  Random random(0);
  // The first three values for the seed 0. If the generator gave others, a seed printed by an
  // earlier run would no longer repeat it.
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(random.next(), 0x06C45D188009454Full);
}

TEST(Random, GivesEachCheckItsOwnSequenceOfTheRunsSeed) {
  EXPECT_EQ(Random::forCheck(42, "events"), Random::forCheck(42, "events"));
  // The name of the check goes into its sequence, so its choices do not hang on which other checks
  // run before it.
  EXPECT_NE(Random::forCheck(42, "events"), Random::forCheck(42, "runaway"));
  EXPECT_NE(Random::forCheck(42, "events"), Random::forCheck(43, "events"));
  Random random(7);
  for (int i = 0; i < 1000; ++i) {
    // Both ends belong to the range. The seed is fixed, so the thousand draws are the same in each
    // run and a failure here repeats.
    const std::int64_t value = random.between(-3, 3);
    ASSERT_GE(value, -3);
    ASSERT_LE(value, 3);
    const double spread = random.logBetween(1.0, 8192.0);
    ASSERT_GE(spread, 1.0);
    ASSERT_LE(spread, 8192.0);
  }
}

}  // namespace
}  // namespace vxhost::check::test
