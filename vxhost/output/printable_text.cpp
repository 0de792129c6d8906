/*
 * Makes text fit for a terminal by escaping what is not printable UTF-8. printableText does this
 * for a whole string. PrintableStream gathers what is written to it in a line buffer and sends
 * each line through printableText at a line feed, a flush or its destruction, so the text may
 * appear later than it was written.
 */
#include "vxhost/output/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace vxhost {

namespace {

void escape(std::string& out, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

// The length of the well-formed UTF-8 sequence at the start of text, 0 when there is none.
std::size_t sequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // Leads 0x80 to 0xC1 and those above 0xF4 match no branch and keep length 0; 0xC0 and 0xC1 could
  // only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  }
  // The size is checked before the later bytes are read, so a sequence cut off at the end of the
  // text is not read past it.
  if (length == 0 || text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  // U+0080 to U+009F are the C1 controls (CSI among them).
  if (lead == 0xC2 && byte(1) <= 0x9F) return 0;
  return length;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    // When no sequence fits, only one byte is escaped and the next is tried afresh: E2 82 41 gives
    // \xE2\x82A.
    const std::size_t length = byte >= 0x80 ? sequenceLength(text.substr(i)) : 0;
    if (length == 0) {
      escape(out, byte);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// The base is built before filter_ exists, so it starts without a buffer. Setting rdbuf afterwards
// also clears the error state that a null buffer causes.
PrintableStream::PrintableStream(std::ostream& out) : std::ostream(nullptr), filter_(out) {
  rdbuf(&filter_);
}

// Writes out a last line without a line feed while filter_ still exists; the target stream must
// still be alive too.
PrintableStream::~PrintableStream() { filter_.pubsync(); }

void PrintableStream::Filter::emitLine() {
  // Escaping the line as a whole lets a UTF-8 sequence split over two writes be recognised. A
  // flush in the middle of one has both halves escaped.
  if (!line_.empty()) out_ << printableText(line_);
  line_.clear();
}

PrintableStream::Filter::int_type PrintableStream::Filter::overflow(int_type c) {
  // End of file carries no character; not_eof reports success without writing.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (ch == '\n') {
    emitLine();
    out_ << '\n';
  } else {
    line_ += ch;
  }
  // A failed target is passed back as a failure, so this stream goes bad as well.
  return out_ ? c : traits_type::eof();
}

std::streamsize PrintableStream::Filter::xsputn(const char* data, std::streamsize count) {
  std::string_view text(data, static_cast<std::size_t>(count));
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      line_.append(text);
      break;
    }
    line_.append(text.substr(0, end));
    emitLine();
    out_ << '\n';
    text.remove_prefix(end + 1);
  }
  return out_ ? count : 0;
}

int PrintableStream::Filter::sync() {
  emitLine();
  out_.flush();
  return out_ ? 0 : -1;
}

}  // namespace vxhost
