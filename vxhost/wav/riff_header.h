#pragma once
// What a RIFF WAVE file's own chunks declare, read without a decoder: the size of a frame and of
// the data chunk. A decoder may trust the file's length over them; the host compares the two to
// tell a copy cut short.

#include <cstdint>
#include <optional>
#include <string>

namespace vxhost {

struct RiffDataChunk {
  std::uint32_t frameBytes = 0;  // the format chunk's block align
  std::uint64_t dataBytes = 0;   // as the data chunk's header says
};

// nullopt when the file is no RIFF WAVE file or its chunks cannot be found.
std::optional<RiffDataChunk> riffDataChunk(const std::string& path);

}  // namespace vxhost
