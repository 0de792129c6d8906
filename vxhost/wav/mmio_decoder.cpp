// WAV files through the multimedia I/O functions of Windows: mmioDescend finds the RIFF chunks,
// mmioRead and mmioSeek read the samples. 8-, 16-, 24- and 32-bit PCM and 32- and 64-bit float,
// plain or in the extensible format, any number of channels; scaled as libsndfile scales them, so
// that both builds hear one file alike.

// windows.h first: the multimedia header needs its types.
#include <windows.h>

#include <mmsystem.h>

#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "vxhost/lib/dynamic_library.h"
#include "vxhost/wav/sound_decoder.h"
#include "vxhost/wav/wav_input.h"

namespace vxhost {

namespace {

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatFloat = 3;
constexpr std::uint16_t FormatExtensible = 0xFFFE;

// Builds from the last byte down, so the first ends up lowest whatever the machine's byte order:
// 44 AC gives 0xAC44, or 44100. A count above 4 would shift the high bytes out.
std::uint32_t little(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Standard input, which mmio cannot read, copied whole to a temporary file first.
std::string copyOfStandardInput() {
  char folder[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  // Given 0 as its number, GetTempFileNameA picks an unused name and creates the empty file, so
  // the name is already taken when fopen opens it for writing.
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "vxw", 0, path) == 0) {
    throw std::runtime_error("-: no temporary file for standard input");
  }
  std::FILE* copy = std::fopen(path, "wb");
  if (copy == nullptr)
    throw std::runtime_error(std::string("-: cannot write the temporary file ") + path);
  // In text mode the C runtime would turn CR LF pairs into LF and stop at a 0x1A byte, and sample
  // data can hold both.
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<char> buffer(1 << 16);
  bool written = true;
  // After a failed write the loop still reads standard input to its end, but writes nothing more.
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0;) {
    written = written && std::fwrite(buffer.data(), 1, got, copy) == got;
  }
  // fclose stands first so that it runs even after a failed write. It flushes the last buffered
  // bytes, so its own result counts too.
  written = std::fclose(copy) == 0 && written;
  if (!written) {
    DeleteFileA(path);
    throw std::runtime_error(std::string("-: cannot write the temporary file ") + path);
  }
  return path;
}

// The constructor walks the chunks and leaves the file at the first sample; read goes forward from
// there and seek jumps. position_ counts frames and must move with the file's own position, since
// read works out from it how much is left.
class MmioDecoder final : public SoundDecoder {
 public:
  explicit MmioDecoder(const std::string& path) : path_(path) {
    std::string native = DynamicLibrary::nativePath(path);
    if (path == StandardInputPath) {
      native = copyOfStandardInput();
      copy_ = native;
    }
    file_ = mmioOpenA(native.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYWRITE);
    if (file_ == nullptr) refuse("it cannot be opened (no such file, or no access)");
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(file_, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
      refuse("it is no RIFF WAVE file");
    MMCKINFO format{};
    format.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(file_, &format, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
      refuse("it has no format chunk");
    unsigned char fields[40] = {};
    // A plain 16-byte chunk leaves the rest of fields zero; anything beyond the 40 bytes of the
    // extensible form is not read.
    const LONG wanted = static_cast<LONG>(std::min<DWORD>(format.cksize, sizeof fields));
    if (format.cksize < 16 || mmioRead(file_, reinterpret_cast<HPSTR>(fields), wanted) != wanted) {
      refuse("its format chunk is cut short");
    }
    std::uint32_t tag = little(fields, 2);
    // The first two bytes of the sub-format hold the real tag. An extensible chunk under 40 bytes
    // keeps 0xFFFE and is refused below.
    if (tag == FormatExtensible && format.cksize >= 40)
      tag = little(fields + 24, 2);  // the sub-format GUID
    const std::uint32_t channels = little(fields + 2, 2);
    const std::uint32_t rate = little(fields + 4, 4);
    blockAlign_ = little(fields + 12, 2);
    bits_ = little(fields + 14, 2);
    const bool pcm = tag == FormatPcm && (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
    isFloat_ = tag == FormatFloat && (bits_ == 32 || bits_ == 64);
    if (!pcm && !isFloat_) {
      char text[96];
      std::snprintf(
          text, sizeof text,
          "its samples (format 0x%04X, %u bits) are neither PCM of 8 to 32 bits nor float",
          static_cast<unsigned>(tag), static_cast<unsigned>(bits_));
      refuse(text);
    }
    // read divides by blockAlign_ and convert steps by bits_ / 8, so the two must agree and not be
    // zero: two channels of 24 bits need 6 bytes.
    if (channels == 0 || blockAlign_ != channels * (bits_ / 8))
      refuse("its format chunk is inconsistent");
    // Leaves the format chunk, so that the search for the data chunk starts at the next chunk
    // header.
    mmioAscend(file_, &format, 0);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(file_, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
      refuse("it has no data chunk");
    dataOffset_ = data.dwDataOffset;
    info_.sampleRate = rate;
    info_.channels = static_cast<std::int32_t>(channels);
    // The count the header declares; in a file cut short, read meets the end sooner.
    info_.frames = data.cksize / blockAlign_;
    info_.seekable = true;
  }
  ~MmioDecoder() override {
    if (file_ != nullptr) mmioClose(file_, 0);
    if (!copy_.empty()) DeleteFileA(copy_.c_str());
  }
  MmioDecoder(const MmioDecoder&) = delete;
  MmioDecoder& operator=(const MmioDecoder&) = delete;

  const SoundInfo& info() const noexcept override { return info_; }

  std::int64_t read(float* out, std::int64_t frames) noexcept override {
    const std::int64_t left = info_.frames - position_;
    const std::int64_t wanted = std::min(frames, left);
    if (wanted <= 0) return 0;
    raw_.resize(static_cast<std::size_t>(wanted * blockAlign_));
    const LONG got =
        mmioRead(file_, reinterpret_cast<HPSTR>(raw_.data()), static_cast<LONG>(raw_.size()));
    if (got < 0) return -1;
    // A cut file can end inside a frame: 957 bytes of 16-bit mono give 478 frames, and the odd
    // byte is dropped.
    const std::int64_t whole = got / static_cast<LONG>(blockAlign_);
    convert(raw_.data(), out, whole * info_.channels);
    position_ += whole;
    return whole;
  }

  // mmioSeek takes a signed 32-bit offset, so larger ones are refused before the cast. position_
  // changes only on success. The frame is not checked against the length: past the end, read finds
  // nothing left and returns 0.
  bool seek(std::int64_t frame) noexcept override {
    const std::int64_t offset = dataOffset_ + frame * blockAlign_;
    if (frame < 0 || offset > 0x7FFFFFFF) return false;
    if (mmioSeek(file_, static_cast<LONG>(offset), SEEK_SET) != offset) return false;
    position_ = frame;
    return true;
  }

  std::string error() const override { return "the system's reader failed"; }

  std::string copyPath() const override { return copy_; }

 private:
  [[noreturn]] void refuse(const std::string& why) const {
    throw std::runtime_error(path_ + ": cannot be read as a sound file: " + why);
  }

  // Scaled as libsndfile scales integers to floats: by 1 / 2^(bits - 1), 8-bit samples unsigned.
  void convert(const unsigned char* in, float* out, std::int64_t samples) const noexcept {
    for (std::int64_t i = 0; i < samples; ++i, in += bits_ / 8) {
      if (isFloat_ && bits_ == 32) {
        std::memcpy(&out[i], in, 4);
      } else if (isFloat_) {
        double value;
        std::memcpy(&value, in, 8);
        out[i] = static_cast<float>(value);
      } else if (bits_ == 8) {
        // Byte 128 is silence: 192 gives 0.5 and 0 gives -1.
        out[i] = static_cast<float>(static_cast<int>(in[0]) - 128) * (1.0f / 128.0f);
      } else {
        // The sample's bytes at the top of a 32-bit word, so that its sign is the word's.
        const std::uint32_t top = little(in, static_cast<int>(bits_ / 8)) << (32 - bits_);
        // The 16-bit bytes 00 40 become 0x40000000, which is 2^30 and gives 0.5.
        out[i] = static_cast<float>(static_cast<std::int32_t>(top)) * (1.0f / 2147483648.0f);
      }
    }
  }

  std::string path_;
  // Empty unless the sound came from standard input; the destructor deletes the file it names.
  std::string copy_;
  HMMIO file_ = nullptr;
  SoundInfo info_;
  std::int64_t dataOffset_ = 0;
  std::uint32_t blockAlign_ = 0;
  std::uint32_t bits_ = 0;
  bool isFloat_ = false;
  std::int64_t position_ = 0;
  std::vector<unsigned char> raw_;
};

}  // namespace

std::unique_ptr<SoundDecoder> openSoundDecoder(const std::string& path) {
  return std::make_unique<MmioDecoder>(path);
}

}  // namespace vxhost
