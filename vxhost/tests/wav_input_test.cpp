// WAV input: read through libsndfile, or the system's reader in the Windows build, where the build
// has it; refused plainly where it has not. The test files are written here, byte by byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "run_recorder.h"
#include "test_module.h"
#include "vxhost/wav/wav_input.h"

namespace vxhost::test {
namespace {

using ::testing::HasSubstr;

#if VXHOST_HAVE_WAV

// How samples are stored: the format tag (1 PCM, 3 float), the bits of a sample, and whether the
// header is the extensible form, which names the tag in its sub-format.
struct SampleFormat {
  const char* name;
  std::uint16_t tag;
  std::uint16_t bits;
  bool extensible;
};

// A WAV file of interleaved samples (-1 to 1; integers round them to their grid).
std::vector<unsigned char> wavBytes(const SampleFormat& format, std::uint32_t rate,
                                    std::uint16_t channels, const std::vector<double>& samples) {
  std::vector<unsigned char> file;
  auto word = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(t[i]));
  };
  const std::uint32_t bytes = format.bits / 8u;
  const auto dataSize = static_cast<std::uint32_t>(samples.size() * bytes);
  const std::uint32_t formatSize = format.extensible ? 40 : 16;
  tag("RIFF"), word(4 + 8 + formatSize + 8 + dataSize, 4), tag("WAVE");
  tag("fmt "), word(formatSize, 4), word(format.extensible ? 0xFFFE : format.tag, 2),
      word(channels, 2);
  word(rate, 4), word(rate * channels * bytes, 4), word(channels * bytes, 2), word(format.bits, 2);
  if (format.extensible) {
    word(22, 2), word(format.bits, 2), word(0, 4);
    word(format.tag, 2), word(0, 2), word(0, 2), word(0x0010, 2), word(0x719B3800AA000080ull, 8);
  }
  tag("data"), word(dataSize, 4);
  for (const double x : samples) {
    if (format.tag == 3 && format.bits == 32) {
      std::uint32_t b;
      const float f = static_cast<float>(x);
      std::memcpy(&b, &f, 4);
      word(b, 4);
    } else if (format.tag == 3) {
      std::uint64_t b;
      std::memcpy(&b, &x, 8);
      word(b, 8);
    } else {
      const double scale = std::ldexp(1.0, format.bits - 1);
      const auto v = static_cast<std::int64_t>(std::min(scale - 1, std::round(x * scale)));
      word(static_cast<std::uint64_t>(format.bits == 8 ? v + 128 : v), static_cast<int>(bytes));
    }
  }
  return file;
}

std::string writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    throw std::runtime_error("cannot write " + path);
  }
  std::fclose(file);
  return path;
}

std::string testFile(const std::string& suffix) {
  return ::testing::TempDir() + "vxhost_test_input_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix + ".wav";
}

// Two channels of float samples: a constant 0.2 (2 V) and a rising ramp from -0.5 to 0.5.
// Each test writes a file named after itself: ctest runs the tests of this file side by side.
std::string writeTestWav(int rate, int frames) {
  std::vector<double> samples;
  for (int i = 0; i < frames; ++i) {
    samples.push_back(0.2f);
    samples.push_back(-0.5f + static_cast<float>(i) / static_cast<float>(frames));
  }
  return writeFile(testFile(""),
                   wavBytes({"float", 3, 32, false}, static_cast<std::uint32_t>(rate), 2, samples));
}

// Every sample format, mono to six channels: each channel read as written, in sample units.
TEST(WavInput, ReadsEverySampleFormatAndChannelCount) {
  const SampleFormat formats[] = {{"pcm8", 1, 8, false},     {"pcm16", 1, 16, false},
                                  {"pcm24", 1, 24, false},   {"pcm32", 1, 32, false},
                                  {"float32", 3, 32, false}, {"float64", 3, 64, false},
                                  {"pcm16x", 1, 16, true},   {"pcm24x", 1, 24, true},
                                  {"float32x", 3, 32, true}};
  constexpr int Frames = 300;
  // Multiples of 1/128, which every format holds exactly; each channel its own sequence.
  auto sample = [](int frame, int channel) {
    return static_cast<double>((frame * 7 + channel * 41) % 256 - 128) / 128.0;
  };
  for (const SampleFormat& format : formats) {
    for (const int channels : {1, 2, 6}) {
      std::vector<double> samples;
      for (int i = 0; i < Frames; ++i) {
        for (int c = 0; c < channels; ++c) samples.push_back(sample(i, c));
      }
      const std::string name = std::string(format.name) + "_" + std::to_string(channels);
      const std::string path =
          writeFile(testFile(name),
                    wavBytes(format, 22050, static_cast<std::uint16_t>(channels), samples));
      for (const int channel : {0, channels - 1}) {
        const WavRecording recording = readWav(path, channel);
        EXPECT_EQ(recording.sampleRate, 22050.0) << name;
        EXPECT_EQ(recording.channels, channels) << name;
        ASSERT_EQ(recording.frames, Frames) << name;
        EXPECT_EQ(recording.declaredFrames, 0) << name;
        std::vector<float> read(Frames);
        recording.segment.samples->read(0, read.data(), Frames);
        for (int i = 0; i < Frames; ++i) {
          ASSERT_EQ(read[static_cast<std::size_t>(i)], static_cast<float>(sample(i, channel)))
              << name << ", channel " << channel << ", frame " << i;
        }
      }
      std::remove(path.c_str());
    }
  }
}

// A copy cut short plays what it holds, and says what its header promised.
TEST(WavInput, PlaysWhatACutFileHoldsAndSaysSo) {
  std::vector<double> samples;
  for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<double>(i % 200 - 100) / 128.0);
  std::vector<unsigned char> bytes = wavBytes({"pcm16", 1, 16, false}, 44100, 1, samples);
  bytes.resize(44 + 478 * 2 + 1);  // 478 samples and a byte of the next
  const WavRecording cut = readWav(writeFile(testFile(""), bytes));
  EXPECT_EQ(cut.frames, 478);
  EXPECT_EQ(cut.declaredFrames, 1000);
  EXPECT_EQ(cut.segment.duration->samplesAt(44100), 478);
  float last = 0.0f;
  cut.segment.samples->read(477, &last, 1);
  EXPECT_EQ(last, static_cast<float>(samples[477]));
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
  RunRecorder recorded(patch);
  set(patch, "Output FALSE if ", "TH or Less");
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  patch.run(9600);
  // The ramp crosses 0 V halfway; after the file it holds its last sample, just under +5 V.
  const std::int32_t boolRow = rowOf(patch, "Bool");
  std::vector<std::pair<std::int64_t, std::uint32_t>> changes;
  for (const GuiWrite& w : recorded.guiWrites) {
    if (w.row == boolRow && (changes.empty() || changes.back().second != w.bits))
      changes.emplace_back(w.clock, w.bits);
  }
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.back().second, 1u);
  EXPECT_GT(changes.back().first, 2400);
  EXPECT_LT(changes.back().first,
            2400 + 1200 + 64);  // within a period (48000 / 40) of the crossing
  EXPECT_EQ(recorded.stateChanges.back().state, vorlanx::PinState::Static);
  EXPECT_EQ(recorded.stateChanges.back().clock, 4799);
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

// A file of another kind libsndfile reads is named by its kind, not as a WAV file.
TEST(WavInput, NamesAnAiffFileByItsKind) {
  std::vector<unsigned char> file;
  auto big = [&](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(t[i]));
  };
  constexpr int Frames = 100;
  tag("FORM"), big(4 + 26 + 16 + 2 * Frames, 4), tag("AIFF");
  tag("COMM"), big(18, 4), big(1, 2), big(Frames, 4), big(16, 2);
  big(0x400EAC44, 4), big(0, 6);  // 44100 as an 80-bit float
  tag("SSND"), big(8 + 2 * Frames, 4), big(0, 4), big(0, 4);
  for (int i = 0; i < Frames; ++i) big(static_cast<std::uint64_t>(i * 64), 2);
  const std::string path = writeFile(testFile("") + ".aiff", file);
  const WavRecording recording = readWav(path);
  EXPECT_EQ(recording.frames, Frames);
  EXPECT_EQ(recording.segment.format, "aiff");
  EXPECT_EQ(Signal({recording.segment}, 44100).describe(), "aiff(" + path + ")");
}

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
  tag("fmt "), word(16, 4), word(1, 2), word(1, 2), word(44100, 4), word(88200, 4), word(2, 2),
      word(16, 2);
  tag("data"), word(Declared, 4);
  for (int i = 0; i < Frames; ++i) word(static_cast<std::uint32_t>(i * 8 - 16384) & 0xFFFF, 2);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    ::ssize_t written = 0;
    for (std::size_t at = 0; at < file.size() && written >= 0;
         at += static_cast<std::size_t>(written)) {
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
  for (int i = 0; i < Frames; i += 511)
    EXPECT_EQ(samples[i], static_cast<float>(i * 8 - 16384) / 32768.0f) << i;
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
