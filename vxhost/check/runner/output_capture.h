#pragma once
// A bounded keeper of what a child process prints: its first bytes and its last ones, however much
// comes in between.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxhost::check {

class OutputCapture {
 public:
  OutputCapture(std::size_t headBytes, std::size_t tailBytes)
      : headLimit_(headBytes), tailLimit_(tailBytes) {}

  void add(const char* data, std::size_t size);
  std::uint64_t total() const noexcept { return total_; }
  // Everything, when nothing had to be dropped; else the head up to its last line end, a line
  // "...", and the tail from its first line end on.
  std::string text() const;

 private:
  std::size_t headLimit_;
  std::size_t tailLimit_;
  std::string head_;
  std::string tail_;
  bool dropped_ = false;
  std::uint64_t total_ = 0;
};

}  // namespace vxhost::check
