// `vxhost run`'s command line made into a plan before anything is loaded: every option given
// empty or given without what it acts on is a usage error naming the option, and every length
// the user gives is checked against the longest run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_module.h"
#include "vxhost/cli/run_options.h"
#include "vxhost/cli/run_plan.h"
#include "vxhost/cli/usage_error.h"

namespace vxhost::test {
namespace {

using cli::RunArguments;
using ::testing::HasSubstr;

// Starts from a module that exists, so that a refusal can only come from the options a case adds.
RunArguments withModule() {
  RunArguments arguments;
  arguments.module = modulePath();
  return arguments;
}

struct BadLine {
  const char* what;
  std::function<void(RunArguments&)> give;
  const char* message;
};

TEST(RunPlan, RefusesOptionsGivenEmptyOrWithNothingToActOn) {
  // The two long inputs are about 6.6e15 samples each at 44100 Hz, which is below the limit of 2
  // to the power 53, but their sum of about 1.3e16 is above it, so the total has to be checked as
  // well as each part. The 1e11 hours come to about 1.6e19 samples, more than a signed 64-bit
  // integer holds, so the length must be refused before it is converted to one.
  const BadLine cases[] = {
      {"empty input", [](RunArguments& a) { a.input = ""; }, "--input: the signal is empty"},
      {"blank input", [](RunArguments& a) { a.input = "  "; }, "--input: the signal is empty"},
      {"empty WAV name", [](RunArguments& a) { a.wav = ""; }, "--wav: no file named"},
      {"empty duration", [](RunArguments& a) { a.duration = ""; },
       "--duration: the duration is empty"},
      {"empty rate", [](RunArguments& a) { a.rate = ""; }, "--rate: no rate given"},
      {"empty CSV name", [](RunArguments& a) { a.csvFile = ""; }, "--csv: no file named"},
      {"empty plot name", [](RunArguments& a) { a.plotFile = ""; }, "--plot: no file named"},
      {"empty JSON name", [](RunArguments& a) { a.jsonFile = ""; }, "--json: no file named"},
      {"empty trace file name", [](RunArguments& a) { a.traceFile = ""; },
       "--trace-file: no file named"},
      {"empty watched pin", [](RunArguments& a) { a.watch = {""}; }, "--watch: no pin named"},
      {"channel without WAV", [](RunArguments& a) { a.channel = 2; },
       "--channel: only a WAV file has channels"},
      {"ramp without time", [](RunArguments& a) { a.input = "ramp(0, 1)"; },
       "a ramp needs a duration"},
      {"no length at all",
       [](RunArguments& a) {
         // Both lengths are well written and mean zero samples; the refusal is for the run as a
         // whole, not for one option's text.
         a.input = "const(1) for 0s";
         a.duration = "0smp";
       },
       "the run must last at least one sample"},
      {"input too long in all",
       [](RunArguments& a) { a.input = "const(1) for 1.5e11s, const(2) for 1.5e11s"; },
       "the input is longer than the longest run of 9007199254740992 samples"},
      {"hours too many", [](RunArguments& a) { a.duration = "1e11h"; },
       "\"1e11h\" is longer than the longest run"},
  };
  for (const BadLine& line : cases) {
    RunArguments arguments = withModule();
    line.give(arguments);
    try {
      cli::makeRunPlan(arguments);
      ADD_FAILURE() << line.what << ": accepted";
    } catch (const cli::UsageError& e) {
      // Looks for the message as plain text, so the parentheses and dots in it need no escaping.
      EXPECT_THAT(e.what(), HasSubstr(line.message)) << line.what;
    }
  }
}

TEST(RunPlan, TakesMinutesAndHoursAndKeepsTheBlockStructure) {
  RunArguments arguments = withModule();
  // 1.5 minutes are 90 s, or 3969000 samples. The closing const(0) has no duration and adds
  // nothing to the signal's length, though the run of 0.05 h, or 180 s, goes on past it.
  arguments.input = "const(1) for 1.5min, const(0)";
  arguments.duration = "0.05h";
  arguments.changes = {"2min:th=1", "1min:th=2"};
  const cli::RunPlan plan = cli::makeRunPlan(arguments);
  EXPECT_EQ(plan.samples, 180 * 44100);
  EXPECT_EQ(plan.signal->length(), 90 * 44100);
  ASSERT_EQ(plan.changes.size(), 2u);
  // The plan keeps the changes in the order given: the one at 2 minutes stays first although the
  // other comes earlier. Sorting by clock is left to resolveAgainst.
  EXPECT_EQ(plan.changes[0].clock, 120 * 44100);
  // No output was sent to standard output, so the readable account goes there.
  EXPECT_TRUE(plan.accountToStdout);
}

TEST(RunPlan, ChecksTheNamesAgainstTheModulesPinsBeforeItRuns) {
  RunArguments arguments = withModule();
  // Given late change first, so that the sorting shows. The names are short forms, which
  // makeRunPlan lets through because it has no pin table to check them against.
  arguments.changes = {"1s:thr=1", "0.5s:invert=1"};
  arguments.watch = {"bool", "out"};
  const cli::RunPlan plan = cli::makeRunPlan(arguments);
  Patch patch(module());
  // The names meet the module's pins here for the first time; a plan has to pass through this step
  // before its rows can be used.
  const cli::ResolvedPlan resolved = cli::resolveAgainst(plan, patch.pins());
  // In clock order, whatever order they were given in.
  ASSERT_EQ(resolved.changes.size(), 2u);
  EXPECT_EQ(resolved.changes[0].row, rowOf(patch, "Invert output"));
  EXPECT_EQ(resolved.changes[1].row, rowOf(patch, "Threshold (TH)"));
  ASSERT_EQ(resolved.watched.size(), 2u);
  // Watched pins stay in the order given, unlike the changes. "out" finds the output pin although
  // the names of two properties have words that begin with it.
  EXPECT_EQ(resolved.watched[0]->name, "Bool");
  EXPECT_EQ(resolved.watched[1]->name, "DSP 2 GUI - Out");
  // Unwatched, the default is every output the GUI side shows.
  arguments.watch.clear();
  const cli::ResolvedPlan byDefault =
      cli::resolveAgainst(cli::makeRunPlan(arguments), patch.pins());
  // The pin "DSP 2 GUI - Out" is an output too, but it is watched only when named.
  ASSERT_EQ(byDefault.watched.size(), 1u);
  EXPECT_EQ(byDefault.watched[0]->name, "Bool");
}

TEST(PropertyNames, ShortFormsComeFromTheModulesOwnPinNames) {
  Patch patch(module());
  const PinLayout& pins = patch.pins();
  struct Case {
    const char* given;
    const char* pin;
  };
  // Covers a whole name with hyphens or in other letter case, a single word, the beginning of a
  // word and a word in parentheses. "mode" occurs in no pin's name and must still find its
  // property.
  for (const Case& c :
       {Case{"method", "Sampling Method"}, Case{"meth", "Sampling Method"},
        Case{"sampling-method", "Sampling Method"}, Case{"rate", "Sample Rate (Hz)"},
        Case{"hz", "Sample Rate (Hz)"}, Case{"false-if", "Output FALSE if "},
        Case{"mode", "Output FALSE if "}, Case{"threshold", "Threshold (TH)"},
        Case{"th", "Threshold (TH)"}, Case{"TH", "Threshold (TH)"}, Case{"invert", "Invert output"},
        Case{"Invert Output", "Invert output"}}) {
    EXPECT_EQ(cli::findProperty(pins, c.given).name, c.pin) << c.given;
  }
  // "s" begins words of two pins, "output" is a word of two: neither names one pin alone.
  for (const char* ambiguous : {"s", "output", "sampl"}) {
    // An ambiguous name has to be refused rather than go to the first match, or a change could
    // silently reach the wrong property. "sampl" begins both Sampling and Sample.
    EXPECT_THROW(cli::findProperty(pins, ambiguous), cli::UsageError) << ambiguous;
  }
  // The alias shown for each property names it alone.
  for (const PinInfo& pin : pins.pins()) {
    // Goes the round trip: the alias made from a pin, looked up again, must give the same row.
    // This is checked over all pins, so a new pin whose alias clashes with another would show
    // here.
    const std::string alias = cli::propertyAlias(pins, pin);
    if (pin.isProperty()) {
      // Ends the test on an empty alias, which would give findProperty below nothing to look for.
      ASSERT_FALSE(alias.empty()) << pin.name;
      EXPECT_EQ(cli::findProperty(pins, alias).row, pin.row) << alias;
    } else {
      // Pins that are not properties cannot be set by name, so they get an empty alias and no
      // short form to show.
      EXPECT_TRUE(alias.empty()) << pin.name;
    }
  }
}

}  // namespace
}  // namespace vxhost::test
