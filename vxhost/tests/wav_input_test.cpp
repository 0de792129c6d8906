// WAV input: read through libsndfile where the build has it, refused plainly where it has not.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "test_module.h"
#include "vxhost/wav/wav_input.h"

#if VXHOST_HAVE_WAV
#include <sndfile.h>
#endif

namespace vxhost::test {
namespace {

using ::testing::HasSubstr;

#if VXHOST_HAVE_WAV

// Two channels of float samples: a constant 0.2 (2 V) and a rising ramp from -0.5 to 0.5.
// Each test writes a file named after itself: ctest runs the tests of this file side by side.
std::string writeTestWav(int rate, int frames) {
  const std::string path = std::string("vxhost_test_input_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  std::vector<float> samples;
  for (int i = 0; i < frames; ++i) {
    samples.push_back(0.2f);
    samples.push_back(-0.5f + static_cast<float>(i) / static_cast<float>(frames));
  }
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  return path;
}

TEST(WavInput, ReadsTheChosenChannelAsSampleUnits) {
  const std::string path = writeTestWav(48000, 4800);
  const WavRecording ramp = readWav(path, 1);
  EXPECT_EQ(ramp.sampleRate, 48000.0);
  EXPECT_EQ(ramp.channels, 2);
  EXPECT_EQ(ramp.frames, 4800);
  EXPECT_EQ(ramp.segment.duration->samplesAt(48000), 4800);
  float sample = 1.0f;
  ramp.segment.samples->read(0, &sample, 1);
  EXPECT_EQ(sample, -0.5f);
  ramp.segment.samples->read(2400, &sample, 1);
  EXPECT_EQ(sample, 0.0f);
  const WavRecording constant = readWav(path, 0);
  constant.segment.samples->read(100, &sample, 1);
  EXPECT_EQ(sample, 0.2f);
}

TEST(WavInput, DrivesThePatchLikeAnyInput) {
  const std::string path = writeTestWav(48000, 4800);
  const Signal signal({readWav(path, 1).segment}, 48000);
  PatchSettings settings;
  settings.sampleRate = 48000.0f;
  settings.blockSize = 64;
  Patch patch(module(), settings);
  set(patch, "Output FALSE if ", "TH or Less");
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  patch.run(9600);
  // The ramp crosses 0 V halfway; after the file it holds its last sample, just under +5 V.
  const std::int32_t boolRow = rowOf(patch, "Bool");
  std::vector<std::pair<std::int64_t, std::uint32_t>> changes;
  for (const GuiWrite& w : patch.gui().writes()) {
    if (w.row == boolRow && (changes.empty() || changes.back().second != w.bits)) changes.emplace_back(w.clock, w.bits);
  }
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.back().second, 1u);
  EXPECT_GT(changes.back().first, 2400);
  EXPECT_LT(changes.back().first, 2400 + 1200 + 64);  // within a period (48000 / 40) of the crossing
  EXPECT_EQ(patch.log().stateChanges.back().state, vorlanx::PinState::Static);
  EXPECT_EQ(patch.log().stateChanges.back().clock, 4799);
}

TEST(WavInput, RefusesMissingFilesAndChannels) {
  EXPECT_THROW(readWav("/nonexistent/input.wav"), std::runtime_error);
  const std::string path = writeTestWav(44100, 100);
  try {
    readWav(path, 2);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("has 2 channels; channel 3 does not exist"));
  }
}

#else

TEST(WavInput, IsRefusedPlainlyWhereTheBuildHasNone) {
  EXPECT_FALSE(wavInputAvailable());
  try {
    readWav("input.wav");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "WAV input is not available in this build");
  }
}

#endif

}  // namespace
}  // namespace vxhost::test
