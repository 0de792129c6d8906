#pragma once
// A host-provided record with guard bytes behind it, filled with a pattern, so that a check sees
// every byte a module wrote: inside the record where it should not, and past its end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vxhost::check {

template <class Record, std::size_t GuardBytes = 64>
class GuardedRecord {
 public:
  GuardedRecord() noexcept { refill(); }

  void refill() noexcept {
    for (std::size_t i = 0; i < sizeof bytes_; ++i) bytes_[i] = patternAt(i);
  }
  Record* record() noexcept { return reinterpret_cast<Record*>(bytes_); }
  const Record* record() const noexcept { return reinterpret_cast<const Record*>(bytes_); }

  // The first byte in [from, to) that no longer holds the pattern, or -1.
  std::ptrdiff_t firstChanged(std::size_t from = 0,
                              std::size_t to = sizeof(Record) + GuardBytes) const noexcept {
    for (std::size_t i = from; i < to && i < sizeof bytes_; ++i) {
      if (bytes_[i] != patternAt(i)) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  bool unchanged(std::size_t from, std::size_t to) const noexcept {
    return firstChanged(from, to) < 0;
  }
  // The 32-bit word at a byte offset, as the pattern has it.
  static std::uint32_t patternWord(std::size_t offset) noexcept {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
      word |= static_cast<std::uint32_t>(patternAt(offset + i)) << (8 * i);
    return word;
  }
  static constexpr std::size_t guardBytes = GuardBytes;

  // "byte 28 (inside the record)", "byte 4 past the record's end".
  static std::string where(std::ptrdiff_t offset) {
    const auto at = static_cast<std::size_t>(offset);
    if (at < sizeof(Record)) return "byte " + std::to_string(at) + " of the record";
    return "byte " + std::to_string(at - sizeof(Record)) + " past the record's end";
  }

 private:
  static unsigned char patternAt(std::size_t i) noexcept {
    return static_cast<unsigned char>(0xA5u ^ (i * 29u));
  }

  alignas(8) unsigned char bytes_[sizeof(Record) + GuardBytes];
};

}  // namespace vxhost::check
