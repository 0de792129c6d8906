#include "vxhost/wav/wav_input.h"

#include <memory>
#include <stdexcept>
#include <vector>

#if VXHOST_HAVE_WAV
#include <sndfile.h>
#endif

#include "vxhost/lib/dynamic_library.h"

namespace vxhost {

#if VXHOST_HAVE_WAV

bool wavInputAvailable() noexcept { return true; }

WavRecording readWav(const std::string& path, std::int32_t channel) {
  SF_INFO info{};
  SNDFILE* file = sf_open(DynamicLibrary::nativePath(path).c_str(), SFM_READ, &info);
  if (file == nullptr) {
    throw std::runtime_error(path + ": cannot be read as a sound file: " + sf_strerror(nullptr));
  }
  const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, &sf_close);
  if (info.channels < 1 || info.samplerate < 1) throw std::runtime_error(path + ": holds no audio");
  if (channel < 0 || channel >= info.channels) {
    throw std::runtime_error(path + ": has " + std::to_string(info.channels) + " channel" +
                             (info.channels == 1 ? "" : "s") + "; channel " + std::to_string(channel + 1) +
                             " does not exist");
  }
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
  auto samples = std::make_shared<std::vector<float>>(static_cast<std::size_t>(read));
  for (sf_count_t i = 0; i < read; ++i) {
    (*samples)[static_cast<std::size_t>(i)] =
        interleaved[static_cast<std::size_t>(i) * static_cast<std::size_t>(info.channels) +
                    static_cast<std::size_t>(channel)];
  }
  WavRecording recording;
  recording.sampleRate = info.samplerate;
  recording.channels = info.channels;
  recording.frames = read;
  recording.segment = Segment::recorded(std::move(samples), path);
  return recording;
}

#else

bool wavInputAvailable() noexcept { return false; }

WavRecording readWav(const std::string&, std::int32_t) {
  throw std::runtime_error("WAV input is not available in this build");
}

#endif

}  // namespace vxhost
