// WAV input: read through libsndfile where the build has it, refused plainly where it has not.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#if !defined(_WIN32)

// A named pipe with no writer: opening it would wait for one for ever.
TEST(WavInput, RefusesAFifoWithoutWaitingForAWriter) {
  const std::string path = ::testing::TempDir() + "vxhost_test_input_fifo.wav";
  ::unlink(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { readWav(path); });
  if (reading.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
    ADD_FAILURE() << "reading the FIFO waits for a writer";
    ::close(::open(path.c_str(), O_WRONLY));  // lets the reader go on
  }
  try {
    reading.get();
    ADD_FAILURE() << "a FIFO was read";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr(path + ": is not a regular file"));
  }
  ::unlink(path.c_str());
}

std::int64_t peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 4096 samples of 16-bit mono sound through a pipe on standard input, under a header that says
// 256 MiB follow: only what comes is read, and memory stays as it was.
TEST(WavInput, ReadsStandardInputAsItComesWhateverTheHeaderSays) {
  constexpr std::uint32_t Declared = 256u << 20;
  constexpr int Frames = 4096;
  std::vector<unsigned char> file;
  auto word = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(t[i]));
  };
  tag("RIFF"), word(36 + Declared, 4), tag("WAVE");
  tag("fmt "), word(16, 4), word(1, 2), word(1, 2), word(44100, 4), word(88200, 4), word(2, 2), word(16, 2);
  tag("data"), word(Declared, 4);
  for (int i = 0; i < Frames; ++i) word(static_cast<std::uint32_t>(i * 8 - 16384) & 0xFFFF, 2);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    ::ssize_t written = 0;
    for (std::size_t at = 0; at < file.size() && written >= 0; at += static_cast<std::size_t>(written)) {
      written = ::write(ends[1], file.data() + at, file.size() - at);
    }
    ::close(ends[1]);
  });
  const int savedInput = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);
  const std::int64_t before = peakResidentKilobytes();
  std::optional<WavRecording> recording;
  try {
    recording = readWav(StandardInputPath);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  const std::int64_t after = peakResidentKilobytes();
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  writer.join();
  ASSERT_TRUE(recording.has_value());
  EXPECT_LT(after - before, 32 * 1024) << "kilobytes more at the peak";
  EXPECT_EQ(recording->segment.duration->samplesAt(44100), Frames);
  const Signal signal({recording->segment}, 44100);
  float samples[Frames];
  signal.render(0, samples, Frames);
  for (int i = 0; i < Frames; i += 511) EXPECT_EQ(samples[i], static_cast<float>(i * 8 - 16384) / 32768.0f) << i;
}

#endif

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
