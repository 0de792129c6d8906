#pragma once
// A WAV file as an input signal (any file libsndfile reads; in the Windows build PCM and float WAV
// files, read by the system, see sound_decoder.h): one channel, 1.0 is 10 V. Stretches where the
// samples repeat count as constant (see Signal::MinConstantRun); after its end the input holds its
// last sample.
//
// The file is read a block at a time: once through to find its constant runs and how many
// samples it really holds (a header's size is not trusted), then again as the run plays it, so
// that memory does not grow with the file. Standard input ("-"), which cannot be read twice, is
// copied as it is read to a temporary WAV file of the one channel's samples (in the Windows build,
// whose reader copies it whole before reading it, that copy serves), which lasts as long as the
// recording's segment.

#include <cstdint>
#include <memory>
#include <string>

#include "vxhost/signal/signal.h"

namespace vxhost {

struct WavRecording {
  Segment segment;
  double sampleRate = 0.0;
  std::int32_t channels = 0;
  // The samples of one channel the file holds; where reading stopped before its end, as many as
  // its header says, or as were read if more.
  std::int64_t frames = 0;
  // A file cut short: the samples its header promised, more than it holds (then `frames`); else 0.
  std::int64_t declaredFrames = 0;
  // Standard input only: the temporary WAV file it was copied to, named while the segment lasts:
  // of the channel read, 32-bit float mono, or where the reader copies standard input whole
  // before it reads it, of every channel as it came.
  std::string copyPath;
};

// False where this build has no WAV input.
bool wavInputAvailable() noexcept;

// The path for standard input.
inline constexpr const char* StandardInputPath = "-";

// An opened sound file whose header is read: its rate and channels are known before its samples
// are read. Throws std::runtime_error naming the file and what is wrong, and "WAV input is not
// available in this build" where it is not. A path that is not a regular file (a FIFO, whose
// opening waits for a writer for ever, or a device) is refused before it is opened.
class WavReader {
 public:
  WavReader(const std::string& path, std::int32_t channel);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  double sampleRate() const noexcept;
  std::int32_t channels() const noexcept;
  // Channel `channel` (0-based) of the file, read up to `frames` samples at most: a run that
  // needs only the start of a long file reads only that. Called once.
  WavRecording read(std::int64_t frames = Duration::MaxSamples);

 private:
  struct File;
  std::unique_ptr<File> file_;
};

// The whole of channel `channel` (0-based) of a file.
WavRecording readWav(const std::string& path, std::int32_t channel = 0);

}  // namespace vxhost
