/*
 * Walks the chunks of a RIFF WAVE file from its start to find the frame size and the declared
 * length of the sample data. The samples themselves are not read, so that length is not checked
 * against the file.
 */
#include "vxhost/wav/riff_header.h"

#include <fstream>

#include "vxhost/lib/dynamic_library.h"

namespace vxhost {

namespace {

std::uint32_t little(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

std::optional<RiffDataChunk> riffDataChunk(const std::string& path) {
  std::ifstream file(DynamicLibrary::nativePath(path), std::ios::binary);
  unsigned char header[12];
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::string(reinterpret_cast<char*>(header), 4) != "RIFF" ||
      std::string(reinterpret_cast<char*>(header) + 8, 4) != "WAVE") {
    return std::nullopt;
  }
  RiffDataChunk chunk;
  // A chunk is an id, a size and that many bytes, padded to an even count.
  for (unsigned char entry[8]; file.read(reinterpret_cast<char*>(entry), sizeof entry);) {
    const std::string id(reinterpret_cast<char*>(entry), 4);
    const std::uint32_t size = little(entry + 4, 4);
    if (id == "data") {
      // The frame size must be known by now: a format chunk that is absent, shorter than 16 bytes
      // or placed after the data gives no result.
      if (chunk.frameBytes == 0) return std::nullopt;
      chunk.dataBytes = size;
      return chunk;
    }
    if (id == "fmt " && size >= 16) {
      unsigned char format[16];
      if (!file.read(reinterpret_cast<char*>(format), sizeof format)) return std::nullopt;
      chunk.frameBytes = little(format + 12, 2);
      file.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
    } else {
      // Widened before the addition, so that a size of 0xFFFFFFFF plus its pad byte does not wrap
      // to 0.
      file.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
  }
  return std::nullopt;
}

}  // namespace vxhost
