#pragma once
// Reads a fuzzer input front to back as little-endian fields. Reading past the end yields zero
// bytes, so every input, however short, decodes to one well-defined sequence of host actions.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorlanx::fuzz {

class ByteStream {
 public:
  ByteStream(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  bool empty() const noexcept { return position_ >= size_; }

  std::uint8_t u8() noexcept { return position_ < size_ ? data_[position_++] : 0; }

  std::uint16_t u16() noexcept {
    const std::uint16_t low = u8();
    const std::uint16_t high = u8();
    return static_cast<std::uint16_t>(low | (high << 8));
  }

  std::uint32_t u32() noexcept {
    const std::uint32_t low = u16();
    const std::uint32_t high = u16();
    return low | (high << 16);
  }

  std::int32_t i32() noexcept { return static_cast<std::int32_t>(u32()); }
  float f32() noexcept { return std::bit_cast<float>(u32()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace vorlanx::fuzz
