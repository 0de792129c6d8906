#include "vxhost/wav/wav_input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "vxhost/lib/dynamic_library.h"
#include "vxhost/wav/sound_decoder.h"

namespace vxhost {

#if VXHOST_HAVE_WAV

namespace {

// Frames read from the file at a time, and samples of the one channel kept for the run.
constexpr std::int64_t ChunkSamples = 1 << 18;
constexpr std::int64_t CacheSamples = 1 << 16;

std::int64_t chunkFrames(std::int32_t channels) {
  return std::max<std::int64_t>(1, ChunkSamples / channels);
}

// A store that serves the run's reads, which move on block by block, from a span of the channel
// it keeps, refilled from the file when a read falls outside it.
class CachedStore : public SampleStore {
 public:
  void read(std::int64_t from, float* out, std::int32_t count) const noexcept final {
    while (count > 0) {
      if (from < cacheStart_ || from >= cacheStart_ + cacheLength_) {
        cacheStart_ = from;
        cacheLength_ = fill(from, cache_.data(), CacheSamples);
        if (cacheLength_ <= 0) {
          // The file failed or shrank under the run: the input holds the last sample read.
          cacheLength_ = 0;
          std::fill(out, out + count, last_);
          return;
        }
      }
      const auto n = static_cast<std::int32_t>(
          std::min<std::int64_t>(count, cacheStart_ + cacheLength_ - from));
      std::copy_n(cache_.data() + (from - cacheStart_), n, out);
      last_ = out[n - 1];
      out += n;
      from += n;
      count -= n;
    }
  }

 protected:
  // Up to `count` samples from `from` into `out`; how many were read.
  virtual std::int64_t fill(std::int64_t from, float* out, std::int64_t count) const noexcept = 0;

 private:
  mutable std::vector<float> cache_ = std::vector<float>(CacheSamples);
  mutable std::int64_t cacheStart_ = 0;
  mutable std::int64_t cacheLength_ = 0;
  mutable float last_ = 0.0f;
};

// Samples of one channel, read from the sound file itself.
class SoundFileStore final : public CachedStore {
 public:
  SoundFileStore(std::unique_ptr<SoundDecoder> file, std::int32_t channel)
      : file_(std::move(file)),
        channels_(file_->info().channels),
        channel_(channel),
        frames_(static_cast<std::size_t>(chunkFrames(channels_) * channels_)) {}

 protected:
  std::int64_t fill(std::int64_t from, float* out, std::int64_t count) const noexcept override {
    if (from != position_ && !file_->seek(from)) {
      position_ = -1;
      return 0;
    }
    position_ = from;
    std::int64_t done = 0;
    while (done < count) {
      const std::int64_t got =
          file_->read(frames_.data(), std::min(count - done, chunkFrames(channels_)));
      if (got <= 0) break;
      for (std::int64_t i = 0; i < got; ++i)
        out[done + i] = frames_[static_cast<std::size_t>(i * channels_ + channel_)];
      done += got;
      position_ += got;
    }
    return done;
  }

 private:
  std::unique_ptr<SoundDecoder> file_;
  std::int32_t channels_;
  std::int32_t channel_;
  mutable std::vector<float> frames_;
  mutable std::int64_t position_ = 0;
};

// Samples of one channel copied as they were read to a temporary sound file of 32-bit floats, for
// input that cannot be read twice. The file is a WAV file of its own, named until the store goes,
// so that another process of the tool can play the same samples.
class SpoolStore final : public CachedStore {
 public:
  explicit SpoolStore(std::int32_t sampleRate) : sampleRate_(sampleRate) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
      path_ =
          (folder / ("vxhost-input-" + std::to_string(std::random_device{}()) + ".wav")).string();
#if defined(_WIN32)
      file_ = std::fopen(path_.c_str(), "w+b");
#else
      file_ = std::fopen(path_.c_str(), "w+bx");
#endif
    }
    if (file_ == nullptr)
      throw std::runtime_error("no temporary file for the input in " + folder.string());
    writeHeader(0);
  }
  ~SpoolStore() override {
    std::fclose(file_);
    std::remove(path_.c_str());
  }
  SpoolStore(const SpoolStore&) = delete;
  SpoolStore& operator=(const SpoolStore&) = delete;

  void append(const float* samples, std::size_t count) {
    if (std::fwrite(samples, sizeof(float), count, file_) != count) {
      throw std::runtime_error("cannot write the input's temporary file " + path_);
    }
    frames_ += static_cast<std::int64_t>(count);
  }
  // Writes the header's sizes, once every sample read is in; the file can then be read as it is.
  void finish() {
    writeHeader(frames_);
    if (std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) {
      throw std::runtime_error("cannot write the input's temporary file " + path_);
    }
  }
  const std::string& path() const noexcept { return path_; }

 protected:
  std::int64_t fill(std::int64_t from, float* out, std::int64_t count) const noexcept override {
#if defined(_WIN32)
    if (_fseeki64(file_, HeaderBytes + from * 4, SEEK_SET) != 0) return 0;
#else
    if (fseeko(file_, static_cast<off_t>(HeaderBytes + from * 4), SEEK_SET) != 0) return 0;
#endif
    return static_cast<std::int64_t>(
        std::fread(out, sizeof(float), static_cast<std::size_t>(count), file_));
  }

 private:
  static constexpr std::int64_t HeaderBytes = 44;

  // RIFF sizes are 32 bits: a longer spool says the largest size, and is read to its end.
  void writeHeader(std::int64_t frames) {
    const std::uint64_t data = static_cast<std::uint64_t>(frames) * 4;
    const auto word = [](std::uint64_t value) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
    };
    unsigned char header[HeaderBytes];
    std::size_t at = 0;
    const auto put = [&](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) header[at++] = static_cast<unsigned char>(value >> (8 * i));
    };
    const auto tag = [&](const char* text) {
      for (int i = 0; i < 4; ++i) header[at++] = static_cast<unsigned char>(text[i]);
    };
    const auto rate = static_cast<std::uint32_t>(sampleRate_);
    tag("RIFF"), put(word(data + 36), 4), tag("WAVE");
    tag("fmt "), put(16, 4), put(3, 2), put(1, 2), put(rate, 4), put(rate * 4, 4), put(4, 2),
        put(32, 2);
    tag("data"), put(word(data), 4);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
      throw std::runtime_error("cannot write the input's temporary file " + path_);
    }
  }

  std::int32_t sampleRate_;
  std::int64_t frames_ = 0;
  std::string path_;
  std::FILE* file_ = nullptr;
};

// Asked of the file system before opening: opening a FIFO would wait for a writer for ever.
void refuseSpecialFiles(const std::string& path) {
  std::error_code error;
  const auto type = std::filesystem::status(DynamicLibrary::nativePath(path), error).type();
  if (type == std::filesystem::file_type::directory) {
    throw std::runtime_error(path + ": is a directory, not a sound file");
  }
  if (type != std::filesystem::file_type::regular &&
      type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) {
    throw std::runtime_error(
        path +
        ": is not a regular file, so not a sound file; to play a pipe, give - and "
        "send the sound to standard input");
  }
}

}  // namespace

struct WavReader::File {
  std::string path;
  std::unique_ptr<SoundDecoder> decoder;
  std::int32_t channel = 0;
};

bool wavInputAvailable() noexcept { return true; }

WavReader::WavReader(const std::string& path, std::int32_t channel)
    : file_(std::make_unique<File>()) {
  file_->path = path;
  file_->channel = channel;
  if (path != StandardInputPath) refuseSpecialFiles(path);
  file_->decoder = openSoundDecoder(path);
  const SoundInfo& info = file_->decoder->info();
  if (info.channels < 1 || info.sampleRate < 1) throw std::runtime_error(path + ": holds no audio");
  if (channel < 0 || channel >= info.channels) {
    throw std::runtime_error(path + ": has " + std::to_string(info.channels) + " channel" +
                             (info.channels == 1 ? "" : "s") + "; channel " +
                             std::to_string(channel + 1) + " does not exist");
  }
}

WavReader::~WavReader() = default;

double WavReader::sampleRate() const noexcept { return file_->decoder->info().sampleRate; }

std::int32_t WavReader::channels() const noexcept { return file_->decoder->info().channels; }

WavRecording WavReader::read(std::int64_t frames) {
  File& file = *file_;
  SoundDecoder& decoder = *file.decoder;
  const SoundInfo info = decoder.info();
  const std::int32_t channels = info.channels;
  // Standard input is copied even when it is a file: the process that plays the run has no
  // standard input of the tool's, and reads the copy. A reader that copied it whole already
  // reads it from that copy, which serves.
  const std::string wholeCopy = decoder.copyPath();
  const bool seekable = info.seekable && (file.path != StandardInputPath || !wholeCopy.empty());
  std::shared_ptr<SpoolStore> spool =
      seekable ? nullptr : std::make_shared<SpoolStore>(static_cast<std::int32_t>(info.sampleRate));
  std::vector<float> interleaved(static_cast<std::size_t>(chunkFrames(channels) * channels));
  std::vector<float> samples(static_cast<std::size_t>(chunkFrames(channels)));
  ConstantRunFinder finder;
  bool ended = false;
  while (finder.length() < frames) {
    const std::int64_t got =
        decoder.read(interleaved.data(), std::min(frames - finder.length(), chunkFrames(channels)));
    if (got < 0) {
      throw std::runtime_error(file.path + ": cannot be read after " +
                               std::to_string(finder.length()) + " samples: " + decoder.error());
    }
    if (got == 0) {
      ended = true;
      break;
    }
    for (std::int64_t i = 0; i < got; ++i) {
      samples[static_cast<std::size_t>(i)] =
          interleaved[static_cast<std::size_t>(i * channels + file.channel)];
    }
    finder.add(samples.data(), static_cast<std::size_t>(got));
    if (spool) spool->append(samples.data(), static_cast<std::size_t>(got));
  }
  const std::int64_t read = finder.length();
  if (spool) spool->finish();
  std::shared_ptr<const SampleStore> store = spool;
  if (seekable) {
    if (!decoder.seek(0)) throw std::runtime_error(file.path + ": cannot be read again");
    store = std::make_shared<SoundFileStore>(std::move(file.decoder), file.channel);
  }
  WavRecording recording;
  recording.sampleRate = info.sampleRate;
  recording.channels = channels;
  recording.frames = ended ? read : std::max<std::int64_t>(read, info.frames);
  // Standard input may come from a writer that streams and cannot know the length it writes.
  if (ended && read < info.frames && file.path != StandardInputPath)
    recording.declaredFrames = info.frames;
  recording.copyPath = spool ? spool->path() : wholeCopy;
  recording.segment = Segment::recorded(std::move(store), read, finder.finish(ended), file.path);
  recording.segment.format = info.format;
  return recording;
}

WavRecording readWav(const std::string& path, std::int32_t channel) {
  return WavReader(path, channel).read();
}

#else

bool wavInputAvailable() noexcept { return false; }

struct WavReader::File {};

WavReader::WavReader(const std::string&, std::int32_t) {
  throw std::runtime_error("WAV input is not available in this build");
}

WavReader::~WavReader() = default;

double WavReader::sampleRate() const noexcept { return 0.0; }

std::int32_t WavReader::channels() const noexcept { return 0; }

WavRecording WavReader::read(std::int64_t) { return {}; }

WavRecording readWav(const std::string& path, std::int32_t channel) {
  return WavReader(path, channel).read();
}

#endif

}  // namespace vxhost
