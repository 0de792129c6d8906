/*
 * Fills the head first and sends the rest to the tail, which may grow to twice its limit between
 * trims; text() therefore makes the final cut itself.
 */
#include "vxhost/check/runner/output_capture.h"

#include <algorithm>

namespace vxhost::check {

void OutputCapture::add(const char* data, std::size_t size) {
  total_ += size;
  const std::size_t toHead = std::min(size, headLimit_ - head_.size());
  head_.append(data, toHead);
  data += toHead;
  size -= toHead;
  if (size == 0) return;
  // Such a chunk replaces the whole tail: with a limit of 4, six bytes leave their last four.
  if (size >= tailLimit_) {
    dropped_ = dropped_ || !tail_.empty() || size > tailLimit_;
    tail_.assign(data + size - tailLimit_, tailLimit_);
    return;
  }
  tail_.append(data, size);
  // Trimmed now and then rather than at every write, so that keeping the tail costs little.
  if (tail_.size() > 2 * tailLimit_) {
    tail_.erase(0, tail_.size() - tailLimit_);
    dropped_ = true;
  }
}

std::string OutputCapture::text() const {
  // An untrimmed tail can exceed its limit while dropped_ is still false, so both are checked.
  if (!dropped_ && tail_.size() <= tailLimit_) return head_ + tail_;
  std::string tail = tail_.size() > tailLimit_ ? tail_.substr(tail_.size() - tailLimit_) : tail_;
  std::string head = head_;
  if (const std::size_t end = head.rfind('\n'); end != std::string::npos) head.resize(end + 1);
  if (const std::size_t start = tail.find('\n'); start != std::string::npos)
    tail.erase(0, start + 1);
  if (!head.empty() && head.back() != '\n') head += '\n';
  return head + "...\n" + tail;
}

}  // namespace vxhost::check
