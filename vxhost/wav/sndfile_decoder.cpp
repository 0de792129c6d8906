/*
 * Reads sound through libsndfile, from a path or from standard input, as interleaved float frames.
 * Opening fills in the sound's properties once; read and seek then move libsndfile's own position,
 * and no second one is kept here. For a WAV file the frame count also takes in what the header
 * declares, so it can exceed what read delivers.
 */
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "vxhost/lib/dynamic_library.h"
#include "vxhost/wav/riff_header.h"
#include "vxhost/wav/sound_decoder.h"
#include "vxhost/wav/wav_input.h"

namespace vxhost {

namespace {

std::string formatName(int format) {
  // The mask drops the sample encoding and byte order, which share this integer with the file
  // type.
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
      return "wav";
    case SF_FORMAT_AIFF:
      return "aiff";
    case SF_FORMAT_FLAC:
      return "flac";
    case SF_FORMAT_OGG:
      return "ogg";
    case SF_FORMAT_AU:
      return "au";
    case SF_FORMAT_CAF:
      return "caf";
    default:
      return "sound";
  }
}

class SndfileDecoder final : public SoundDecoder {
 public:
  explicit SndfileDecoder(const std::string& path) {
    SF_INFO info{};
    if (path == StandardInputPath) {
#if defined(_WIN32)
      _setmode(_fileno(stdin), _O_BINARY);
#endif
      // SF_FALSE keeps sf_close from closing the descriptor of standard input.
      file_ = sf_open_fd(fileno(stdin), SFM_READ, &info, SF_FALSE);
    } else {
      file_ = sf_open(DynamicLibrary::nativePath(path).c_str(), SFM_READ, &info);
    }
    if (file_ == nullptr) {
      throw std::runtime_error(path + ": cannot be read as a sound file: " + sf_strerror(nullptr));
    }
    info_.sampleRate = info.samplerate;
    info_.channels = info.channels;
    info_.frames = info.frames;
    // libsndfile counts the frames a WAV file holds; its header may promise more.
    if (path != StandardInputPath && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
      if (const auto chunk = riffDataChunk(path); chunk && chunk->frameBytes > 0) {
        // A header declaring 1000 frames over 478 held gives 1000. The larger count is taken
        // because in compressed WAV files a block holds many frames, and the division then gives
        // too few.
        info_.frames =
            std::max<std::int64_t>(info.frames,
                                   static_cast<std::int64_t>(chunk->dataBytes / chunk->frameBytes));
      }
    }
    info_.seekable = info.seekable != 0;
    info_.format = formatName(info.format);
  }
  ~SndfileDecoder() override { sf_close(file_); }
  SndfileDecoder(const SndfileDecoder&) = delete;
  SndfileDecoder& operator=(const SndfileDecoder&) = delete;

  const SoundInfo& info() const noexcept override { return info_; }

  std::int64_t read(float* out, std::int64_t frames) noexcept override {
    const sf_count_t got = sf_readf_float(file_, out, frames);
    // Zero frames without an error is the end of the sound and is returned as 0.
    if (got <= 0 && sf_error(file_) != SF_ERR_NO_ERROR) return -1;
    return got;
  }

  bool seek(std::int64_t frame) noexcept override {
    // sf_seek returns -1 on failure, which no valid frame equals.
    return sf_seek(file_, frame, SEEK_SET) == frame;
  }

  std::string error() const override { return sf_strerror(file_); }

 private:
  SNDFILE* file_ = nullptr;
  SoundInfo info_;
};

}  // namespace

std::unique_ptr<SoundDecoder> openSoundDecoder(const std::string& path) {
  return std::make_unique<SndfileDecoder>(path);
}

}  // namespace vxhost
