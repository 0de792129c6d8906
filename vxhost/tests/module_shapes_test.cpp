// The host library plays modules of shapes other than Vorlanx's, each a test module written from
// the binary interface alone: a gain with an audio output, a file of three modules (a divider
// linked at rows 2 and 3, a crossing counter, a GUI-only label with text pins), many audio pins
// with an auto-duplicated input, and a rectifier without a GUI side.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_recorder.h"
#include "test_module.h"
#include "vxhost/lib/dsp_gui_link.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

constexpr double Rate = 44100.0;

std::shared_ptr<const ModuleLibrary> load(const char* path) { return ModuleLibrary::load(path); }
std::shared_ptr<const ModuleLibrary> gain() {
  static const auto library = load(VXHOST_TEST_GAIN_MODULE);
  return library;
}
std::shared_ptr<const ModuleLibrary> threeModules() {
  static const auto library = load(VXHOST_TEST_THREE_MODULES);
  return library;
}
std::shared_ptr<const ModuleLibrary> manyPins() {
  static const auto library = load(VXHOST_TEST_MANY_PINS_MODULE);
  return library;
}
std::shared_ptr<const ModuleLibrary> rectifier() {
  static const auto library = load(VXHOST_TEST_RECTIFIER_MODULE);
  return library;
}

PatchSettings settingsWith(std::int32_t blockSize) {
  PatchSettings settings;
  settings.blockSize = blockSize;
  settings.passOutputs = true;
  return settings;
}

// The kept samples of one audio output, by its place among the outputs.
std::vector<float> channel(const OutputSamples& kept, std::size_t output) {
  std::vector<float> samples;
  for (std::size_t i = output; i < kept.samples.size(); i += kept.rows.size())
    samples.push_back(kept.samples[i]);
  return samples;
}

// Out is In times Gain in every sample, at every block size: the host wrote the output's buffer
// address into its bound variable before each block, as it does the input's.
TEST(ModuleShapes, AGainWritesTwiceItsInputIntoItsOutputBufferAtEveryBlockSize) {
  const Signal input({Segment::sine(3.0, 440.0, 1.0)}, Rate);
  for (const std::int32_t block : {1, 7, 64, 512, 4096}) {
    SCOPED_TRACE("block size " + std::to_string(block));
    constexpr std::int64_t Samples = 5000;
    Patch patch(gain(), settingsWith(block));
    RunRecorder recorded(patch);
    set(patch, "Gain", "2");
    patch.connectInput(rowOf(patch, "In"), &input);
    patch.run(Samples);
    const OutputSamples& kept = recorded.outputs;
    ASSERT_EQ(kept.rows, std::vector<std::int32_t>{rowOf(patch, "Out")});
    ASSERT_EQ(kept.frames(), Samples);
    std::vector<float> in(Samples);
    input.render(0, in.data(), static_cast<std::int32_t>(Samples));
    const std::vector<float> out = channel(kept, 0);
    for (std::int64_t i = 0; i < Samples; ++i)
      ASSERT_EQ(out[static_cast<std::size_t>(i)], 2.0f * in[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(ModuleShapes, EveryInputOfManyIsFedAndEveryOutputHasItsOwnBuffer) {
  std::vector<Signal> inputs;
  for (int k = 0; k < 8; ++k)
    inputs.emplace_back(std::vector<Segment>{Segment::constant(0.5 * (k + 1))}, Rate);
  Patch patch(manyPins(), settingsWith(100));
  RunRecorder recorded(patch);
  std::int32_t fed = 0;
  for (const PinInfo& pin : patch.pins().pins()) {
    if (pin.isStreamInput()) patch.connectInput(pin.row, &inputs[static_cast<std::size_t>(fed++)]);
  }
  ASSERT_EQ(fed, 8);
  patch.run(300);
  const OutputSamples& kept = recorded.outputs;
  ASSERT_EQ(kept.rows.size(), 4u);
  // In sample units: input k holds 0.05 (k + 1).
  EXPECT_FLOAT_EQ(channel(kept, 0).back(), 1.8f);          // the sum of all eight
  EXPECT_FLOAT_EQ(channel(kept, 1).back(), 0.05f * 0.1f);  // "In 1" times "in-2"
  EXPECT_FLOAT_EQ(channel(kept, 2).back(), 0.15f - 0.2f);  // " blank start" less the comma one
  EXPECT_FLOAT_EQ(channel(kept, 3).back(), 0.0f);          // no surplus inputs
}

// More DSP pins than the table's: the auto-duplicated input's copies each get a buffer of their
// own through host opcode 7, which the module reads.
TEST(ModuleShapes, SurplusDspPinsOfAnAutoDuplicatedInputGetBuffers) {
  PatchSettings settings = settingsWith(64);
  settings.dspPinCount = 14;
  Patch patch(manyPins(), settings);
  RunRecorder recorded(patch);
  patch.start();
  float* first = patch.dsp().streamBuffer(12);
  float* second = patch.dsp().streamBuffer(13);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  EXPECT_EQ(patch.dsp().streamBuffer(14), nullptr);
  std::fill(first, first + 64, 0.25f);
  std::fill(second, second + 64, 0.5f);
  patch.run(64);
  EXPECT_FLOAT_EQ(channel(recorded.outputs, 3).back(), 0.75f);
  EXPECT_FLOAT_EQ(channel(recorded.outputs, 0).back(), 0.75f);
}

TEST(ModuleShapes, LinkEndsAreFoundFromTheFlagsNotFromRowNumbers) {
  struct Case {
    const char* what;
    std::shared_ptr<const ModuleLibrary> library;
    std::int32_t number;
    std::vector<std::pair<std::int32_t, std::int32_t>> links;
  };
  const Case cases[] = {
      {"Vorlanx", module(), 0, {{0, 1}}},
      {"the level meter", load(VXHOST_TEST_LEVEL_METER_MODULE), 0, {{0, 1}}},
      {"the divider", threeModules(), 0, {{2, 3}}},
      {"the crossing counter", threeModules(), 1, {}},
      {"the GUI-only label", threeModules(), 2, {}},
      {"the gain", gain(), 0, {}},
      {"many pins", manyPins(), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DspInstance dsp(c.library, c.number);
    std::vector<std::pair<std::int32_t, std::int32_t>> found;
    for (const LinkEnds& ends : findLinkEnds(dsp.readPinLayout()))
      found.emplace_back(ends.dspRow, ends.guiRow);
    EXPECT_EQ(found, c.links);
  }
}

TEST(ModuleShapes, TheDividersQuotientReachesItsGuiOutputOverTheLinkAtRowsTwoAndThree) {
  const Signal input({Segment::constant(1.0)}, Rate);
  PatchSettings settings;
  settings.moduleNumber = 0;
  Patch patch(threeModules(), settings);
  set(patch, "Divisor", "4");
  patch.connectInput(rowOf(patch, "Signal"), &input);
  patch.run(1024);
  ASSERT_NE(patch.link(), nullptr);
  EXPECT_EQ(patch.link()->carried(), 1u);
  EXPECT_FLOAT_EQ(patch.gui().value(rowOf(patch, "Quotient")).asFloat(), 0.1f / 4.0f);
}

TEST(ModuleShapes, EveryModuleOfTheFileIsListedAndPlayedByItsNumber) {
  const std::vector<ModuleIdentity> modules = threeModules()->modules();
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_EQ(modules[0].name, "Divider");
  EXPECT_EQ(modules[1].name, "Crossing counter");
  EXPECT_EQ(modules[2].id, "Test Label");
  EXPECT_EQ(threeModules()->identityOf(1).id, "Test Crossing Counter");
  EXPECT_THROW(threeModules()->identityOf(3), HostError);
  EXPECT_EQ(module()->modules().size(), 1u);

  const Signal input({Segment::square(1.0, 100.0, 0.0)}, Rate);
  PatchSettings settings;
  settings.moduleNumber = 1;
  Patch patch(threeModules(), settings);
  RunRecorder recorded(patch);
  EXPECT_EQ(patch.pins().rowCount(), 3);
  patch.connectInput(rowOf(patch, "Signal"), &input);
  patch.run(static_cast<std::int64_t>(Rate / 10));
  ASSERT_FALSE(recorded.reports.empty());
  EXPECT_EQ(recorded.reports.back().value.asInt(), 10);  // ten upward crossings in 0.1 s
}

TEST(ModuleShapes, AModuleWithoutAGuiSidePlaysOnItsDspSide) {
  EXPECT_THROW(Patch{rectifier()}, HostError);
  PatchSettings settings = settingsWith(512);
  settings.guiSide = GuiSide::IfAny;
  Patch patch(rectifier(), settings);
  RunRecorder recorded(patch);
  EXPECT_FALSE(patch.gui().exists());
  EXPECT_EQ(patch.link(), nullptr);
  const Signal input({Segment::constant(-2.0)}, Rate);
  patch.connectInput(rowOf(patch, "In"), &input);
  patch.run(1024);
  EXPECT_FLOAT_EQ(channel(recorded.outputs, 0).back(), 0.2f);  // Full folds -0.2 up
  ASSERT_FALSE(recorded.reports.empty());
  EXPECT_EQ(recorded.reports.back().row, rowOf(patch, "Negative"));
  EXPECT_EQ(recorded.reports.back().value.asInt(), 1);
}

// The GUI-only label: its text pin starts with its default (GUI host opcode 7 answers it), and
// its GUI-side properties are set before the start and changed at a clock, texts and values alike.
TEST(ModuleShapes, GuiSidePropertiesAndTextsOfAModuleWithoutDspPins) {
  PatchSettings settings;
  settings.moduleNumber = 2;
  {
    Patch patch(threeModules(), settings);
    EXPECT_EQ(patch.pins().dspPinCount(), 0);
    patch.run(512);
    EXPECT_EQ(patch.gui().text(rowOf(patch, "Shown text")), "hello");
    EXPECT_EQ(patch.gui().value(rowOf(patch, "Length")).asInt(), 5);
  }
  Patch patch(threeModules(), settings);
  RunRecorder recorded(patch);
  patch.setPropertyText(rowOf(patch, "Label text"), "abc");
  patch.setPropertyAt(1000, rowOf(patch, "Capitals"),
                      PinValue::ofInt(vorlanx::PinDataType::Bool, 1));
  patch.setPropertyTextAt(2000, rowOf(patch, "Label text"), "longer text");
  patch.run(512);
  EXPECT_EQ(patch.gui().text(rowOf(patch, "Shown text")), "abc");
  patch.run(1000);
  EXPECT_EQ(patch.gui().text(rowOf(patch, "Shown text")), "ABC");
  patch.run(1000);
  EXPECT_EQ(patch.gui().text(rowOf(patch, "Shown text")), "LONGER TEXT");
  EXPECT_EQ(patch.gui().value(rowOf(patch, "Length")).asInt(), 11);
  // Each text set is followed, with the clock of its cause.
  std::vector<std::pair<std::int64_t, std::string>> shown;
  for (const GuiWrite& write : recorded.guiWrites) {
    if (write.isText) shown.emplace_back(write.clock, write.text);
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::int64_t, std::string>>{{0, "abc"},
                                                                      {1000, "ABC"},
                                                                      {2000, "LONGER TEXT"}}));
  EXPECT_THROW(patch.setPropertyText(rowOf(patch, "Capitals"), "1"), HostError);
}

}  // namespace
}  // namespace vxhost::test
