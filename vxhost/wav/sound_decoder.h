#pragma once
// An opened sound file as frames of float samples, one per channel, 1.0 at full scale: read
// through libsndfile where the build has it, and in the Windows build through the system's own
// RIFF reader (the multimedia I/O functions, mmio*), which every Windows has and wine implements.
// What is built on it (wav_input.cpp) is the same for both.

#include <cstdint>
#include <memory>
#include <string>

namespace vxhost {

struct SoundInfo {
  double sampleRate = 0.0;
  std::int32_t channels = 0;
  std::int64_t frames = 0;  // as the header says
  bool seekable = true;
  std::string format = "wav";  // for descriptions: "wav", "flac", "aiff", ...
};

class SoundDecoder {
 public:
  virtual ~SoundDecoder() = default;
  virtual const SoundInfo& info() const noexcept = 0;
  // Up to `frames` frames into `out` (channels samples each); how many were read, 0 at the end,
  // -1 when the file cannot be read (error() then says why).
  virtual std::int64_t read(float* out, std::int64_t frames) noexcept = 0;
  // Moves to frame `frame`; false when it cannot.
  virtual bool seek(std::int64_t frame) noexcept = 0;
  virtual std::string error() const = 0;
  // Where the decoder read standard input by copying it whole to a temporary file first: that
  // file, named as long as the decoder lasts; else empty.
  virtual std::string copyPath() const { return {}; }
};

// The file, or standard input for "-". Throws std::runtime_error
// "PATH: cannot be read as a sound file: REASON".
std::unique_ptr<SoundDecoder> openSoundDecoder(const std::string& path);

}  // namespace vxhost
