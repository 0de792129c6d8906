#pragma once
// Texts of a module shown to a person: a module's name, pin names and about text may hold any
// bytes, and a terminal acts on control characters (ESC[2J clears the screen, a carriage return
// writes over what came before). Control characters (C0, DEL and C1) and bytes that are not UTF-8
// are shown as \xNN; printable UTF-8 stays as it is.

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace vxhost {

// Every byte that is no printable character (a line feed too) as \xNN.
std::string printableText(std::string_view text);

// A stream for what people read that passes on line feeds and shows everything else as
// printableText does, a line at a time. Flushing it flushes the stream it writes to.
class PrintableStream final : public std::ostream {
 public:
  explicit PrintableStream(std::ostream& out);
  ~PrintableStream() override;

 private:
  class Filter final : public std::streambuf {
   public:
    explicit Filter(std::ostream& out) : out_(out) {}
    void emitLine();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

   private:
    std::ostream& out_;
    std::string line_;
  };
  Filter filter_;
};

}  // namespace vxhost
