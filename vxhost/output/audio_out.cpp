/*
 * Writes interleaved float frames behind a WAV header. begin writes that header from the planned
 * sample count, outputs appends samples and counts frames, and end rewrites the header at position
 * 0 if the count differs from the plan. The rewrite covers the old header exactly, because its
 * length does not depend on the run.
 */
#include "vxhost/output/audio_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vxhost {

namespace {

constexpr std::uint16_t IeeeFloat = 3;
// 12 bytes of RIFF, size and WAVE, 26 of fmt, 12 of fact and 8 to open data make 58.
constexpr std::uint32_t HeaderBytes = 58;  // RIFF, an 18-byte fmt chunk, fact, data

// Shifting fixes the little-endian order WAV needs, whatever the order of the host.
void putWord(std::ostream& out, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  out.write(bytes, 4);
}

void putHalf(std::ostream& out, std::uint16_t value) {
  const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
  out.write(bytes, 2);
}

}  // namespace

void AudioOut::writeHeader(const RunHeader& header, std::int64_t frames) {
  const auto channels = static_cast<std::uint16_t>(header.outputRows.size());
  const std::uint32_t frameBytes = 4u * channels;
  // A RIFF file holds at most 4 GiB; a longer run's sizes say as much as fits.
  const std::uint64_t most =
      (std::numeric_limits<std::uint32_t>::max() - HeaderBytes) / std::max(frameBytes, 1u);
  // With two channels a frame takes 8 bytes, so the count stops at 536870904 frames. The max above
  // keeps a run without outputs from dividing by zero.
  const auto counted =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), most));
  const std::uint32_t dataBytes = counted * frameBytes;
  const auto rate = static_cast<std::uint32_t>(std::lround(header.sampleRate));
  out_.write("RIFF", 4);
  // RIFF's size leaves out its own first 8 bytes, hence 50 plus the data.
  putWord(out_, HeaderBytes - 8 + dataBytes);
  out_.write("WAVEfmt ", 8);
  putWord(out_, 18);
  putHalf(out_, IeeeFloat);
  putHalf(out_, channels);
  putWord(out_, rate);
  putWord(out_, rate * frameBytes);
  putHalf(out_, static_cast<std::uint16_t>(frameBytes));
  putHalf(out_, 32);
  putHalf(out_, 0);
  out_.write("fact", 4);
  putWord(out_, 4);
  putWord(out_, counted);
  out_.write("data", 4);
  putWord(out_, dataBytes);
}

void AudioOut::begin(const RunHeader& header) { writeHeader(header, header.samples); }

void AudioOut::outputs(const RunHeader& header, std::int64_t, const std::vector<float>& frames) {
  const std::size_t width = header.outputRows.size();
  if (width == 0) return;
  // Little-endian, as every target of this tool stores floats.
  out_.write(reinterpret_cast<const char*>(frames.data()),
             static_cast<std::streamsize>(frames.size() * sizeof(float)));
  // 512 floats at width 2 count as 256 frames.
  frames_ += static_cast<std::int64_t>(frames.size() / width);
}

void AudioOut::end(const RunHeader& header, const RunSummary&) {
  if (frames_ == header.samples) return;
  const std::streampos end = out_.tellp();
  if (end == std::streampos(-1) || !out_.seekp(0)) {
    out_.clear();
    return;
  }
  writeHeader(header, frames_);
  // Back to the end, so that anything written next does not land on the samples.
  out_.seekp(end);
}

}  // namespace vxhost
