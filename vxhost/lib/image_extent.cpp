/*
 * Adds up, from the headers of an ELF or PE file, how many bytes the file must hold, and tells
 * which machine it is built for. truncationProblem measures the file and calls imageExtent, which
 * picks walkElf or walkPe by the first bytes. Both hand every range they find to one Walk, which
 * keeps the furthest end and stops them at the first range past the file's end; Fields decodes the
 * numbers in the headers read. imageKind goes its own way with a few short reads, and its answer
 * is meant to be compared with loadableKind.
 */
#include "vxhost/lib/image_extent.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string_view>

#include "vxhost/lib/dynamic_library.h"

namespace vxhost {

namespace {

constexpr std::uint64_t Max = std::numeric_limits<std::uint64_t>::max();

// Offsets and lengths come from the file, so their sum may overflow. It stays at Max instead of
// wrapping to a small end that would make a cut file look whole: sum(Max, 1) is Max, not 0.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) noexcept { return a > Max - b ? Max : a + b; }
std::uint64_t product(std::uint64_t a, std::uint64_t b) noexcept {
  return b != 0 && a > Max / b ? Max : a * b;
}

// Reads the headers a range at a time and keeps the furthest end they name. Once a range lies past
// the end of the file, nothing more can be read: `cut` is set and the walk stops.
class Walk {
 public:
  Walk(std::istream& file, std::uint64_t size) : file_(file), size_(size) {}

  // Notes that the headers place [offset, offset + length) in the file; false once the file is cut.
  bool place(std::uint64_t offset, std::uint64_t length) noexcept {
    if (cut_) return false;
    const std::uint64_t end = sum(offset, length);
    // The end is kept before it is compared, so a cut walk still reports the range that did not
    // fit. With a size of 1000, place(900, 200) leaves end_ at 1100 and answers false, while
    // place(900, 100) ends exactly at 1000 and passes.
    end_ = std::max(end_, end);
    if (end > size_) cut_ = true;
    return !cut_;
  }

  // Places the range and reads it; false when it lies past the end of the file or cannot be read.
  bool read(std::uint64_t offset, void* to, std::size_t length) {
    if (!place(offset, length)) return false;
    // An earlier short read, such as that of the first 16 bytes of a tiny file, leaves the stream
    // failed, and seekg would then do nothing.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(static_cast<char*>(to), static_cast<std::streamsize>(length));
    return static_cast<std::size_t>(file_.gcount()) == length;
  }

  bool cut() const noexcept { return cut_; }
  std::uint64_t end() const noexcept { return end_; }

 private:
  std::istream& file_;
  std::uint64_t size_;
  std::uint64_t end_ = 0;
  bool cut_ = false;
};

// Unsigned little- or big-endian numbers of 1 to 8 bytes at an offset of a header read whole.
class Fields {
 public:
  // The bytes are neither copied nor checked for length: the array must outlive this object, and
  // each offset plus width must lie within it.
  Fields(const unsigned char* bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  std::uint64_t at(std::size_t offset, std::size_t width) const noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // The most significant byte is taken first in either order. Bytes 34 12 (hex) with width 2
      // give 0x1234 as little-endian, starting at offset + 1, and 0x3412 as big-endian.
      const std::size_t byte = bigEndian_ ? offset + i : offset + width - 1 - i;
      value = value << 8 | bytes_[byte];
    }
    return value;
  }

 private:
  const unsigned char* bytes_;
  bool bigEndian_;
};

// Offsets of the fields used, for the 32-bit and the 64-bit form.
struct ElfLayout {
  std::size_t headerSize, word;
  std::size_t phoff, shoff, phentsize, phnum, shentsize, shnum;
  std::size_t programOffset, programFileSize, programEntryEnd;
};
// The values follow the order of the fields above. The last is the end of the furthest program
// header field read: 16 + 4 = 20 here, 32 + 8 = 40 in the 64-bit form.
constexpr ElfLayout Elf32{52, 4, 28, 32, 42, 44, 46, 48, 4, 16, 20};
constexpr ElfLayout Elf64{64, 8, 32, 40, 54, 56, 58, 60, 8, 32, 40};

void walkElf(Walk& walk, const unsigned char* ident) {
  // The identification tells the header's form; of another form the loader tells.
  if (!walk.place(0, 16) || (ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
    return;
  const ElfLayout& layout = ident[4] == 2 ? Elf64 : Elf32;
  const bool bigEndian = ident[5] == 2;
  std::array<unsigned char, 64> header{};
  if (!walk.read(0, header.data(), layout.headerSize)) return;
  const Fields fields(header.data(), bigEndian);
  const std::uint64_t phoff = fields.at(layout.phoff, layout.word);
  const std::uint64_t phentsize = fields.at(layout.phentsize, 2);
  const std::uint64_t phnum = fields.at(layout.phnum, 2);
  const std::uint64_t shoff = fields.at(layout.shoff, layout.word);
  const std::uint64_t shentsize = fields.at(layout.shentsize, 2);
  const std::uint64_t shnum = fields.at(layout.shnum, 2);
  // An empty table is skipped, because place counts the offset even for a length of 0 and a
  // leftover phoff could make a whole file look cut.
  if (phnum != 0 && !walk.place(phoff, product(phnum, phentsize))) return;
  // With entries smaller than the fields need, a read would run into the next entry, so the table
  // is placed but its segments are not followed.
  if (phentsize >= layout.programEntryEnd) {
    for (std::uint64_t i = 0; i < phnum; ++i) {
      std::array<unsigned char, 40> entry{};
      if (!walk.read(sum(phoff, product(i, phentsize)), entry.data(), layout.programEntryEnd))
        return;
      const Fields program(entry.data(), bigEndian);
      const std::uint64_t fileSize = program.at(layout.programFileSize, layout.word);
      // A segment with no bytes in the file, such as zeroed data, may name an offset past the
      // file's end; it must not count.
      if (fileSize != 0 && !walk.place(program.at(layout.programOffset, layout.word), fileSize))
        return;
    }
  }
  // A count of 0 with a table means more sections than the field holds; the first entry is there.
  if (shoff != 0) walk.place(shoff, product(std::max<std::uint64_t>(shnum, 1), shentsize));
}

constexpr std::size_t CoffHeaderSize = 20;
constexpr std::size_t SectionEntrySize = 40;
constexpr std::size_t SymbolSize = 18;

// False for a file with a DOS header that is no PE file: its PE signature is not where the DOS
// header says.
bool walkPe(Walk& walk) {
  std::array<unsigned char, 64> dos{};
  // Running out of file here or below still answers true: the file counts as PE, and the end kept
  // by the walk shows that it is cut.
  if (!walk.read(0, dos.data(), dos.size())) return true;
  const std::uint64_t peOffset = Fields(dos.data(), false).at(0x3C, 4);
  std::array<unsigned char, 4 + CoffHeaderSize> pe{};
  // The signature is read alone first. In a 100-byte DOS program with 90 at 0x3C, bytes 90 to 94
  // show that it is no PE file, whereas asking for all 24 bytes would report it as cut.
  if (!walk.read(peOffset, pe.data(), 4)) return true;
  if (std::string_view(reinterpret_cast<const char*>(pe.data()), 4) !=
      std::string_view("PE\0\0", 4))
    return false;
  if (!walk.read(peOffset, pe.data(), pe.size())) return true;
  const Fields coff(pe.data() + 4, false);
  const std::uint64_t sections = coff.at(2, 2);
  const std::uint64_t symbolTable = coff.at(8, 4);
  const std::uint64_t symbols = coff.at(12, 4);
  const std::uint64_t optionalSize = coff.at(16, 2);
  const std::uint64_t optionalHeader = sum(peOffset, 4 + CoffHeaderSize);
  // SizeOfHeaders takes bytes 60 to 64 of the optional header, so a shorter header is placed
  // without being read.
  if (optionalSize >= 64) {
    std::array<unsigned char, 64> optional{};
    if (!walk.read(optionalHeader, optional.data(), optional.size())) return true;
    if (!walk.place(0, Fields(optional.data(), false).at(60, 4))) return true;  // SizeOfHeaders
  } else if (!walk.place(optionalHeader, optionalSize)) {
    return true;
  }
  // The section table starts after the optional header's stated size, not after the 64 bytes read
  // of it.
  const std::uint64_t table = sum(optionalHeader, optionalSize);
  if (!walk.place(table, product(sections, SectionEntrySize))) return true;
  for (std::uint64_t i = 0; i < sections; ++i) {
    std::array<unsigned char, SectionEntrySize> entry{};
    if (!walk.read(sum(table, product(i, SectionEntrySize)), entry.data(), entry.size()))
      return true;
    const Fields section(entry.data(), false);
    const std::uint64_t rawSize = section.at(16, 4);
    // A section without raw data takes no room in the file, so its offset is ignored.
    if (rawSize != 0 && !walk.place(section.at(20, 4), rawSize)) return true;
  }
  if (symbolTable != 0) {
    // The string table follows the last symbol: a symbol table at 1024 with 10 symbols puts it at
    // 1024 + 180 = 1204. Its first 4 bytes give its length, themselves included, so the range
    // placed below starts at the same offset.
    const std::uint64_t strings = sum(symbolTable, product(symbols, SymbolSize));
    std::array<unsigned char, 4> length{};
    if (!walk.read(strings, length.data(), length.size())) return true;
    walk.place(strings, Fields(length.data(), false).at(0, 4));
  }
  return true;
}

}  // namespace

std::optional<ImageExtent> imageExtent(std::istream& file, std::uint64_t size) {
  std::array<unsigned char, 16> ident{};
  file.clear();
  file.seekg(0);
  file.read(reinterpret_cast<char*>(ident.data()), static_cast<std::streamsize>(ident.size()));
  // A file may be shorter than 16 bytes, so only the bytes read are compared. One that holds just
  // "MZ" is taken as PE and ends up cut, with an end of 64.
  const auto got = static_cast<std::size_t>(file.gcount());
  const std::string_view start(reinterpret_cast<const char*>(ident.data()), got);
  Walk walk(file, size);
  ImageExtent extent;
  // The literal is in two parts because the E would otherwise be read as another digit of the hex
  // escape.
  if (start.substr(0, 4) ==
      "\x7f"
      "ELF") {
    extent.format = "ELF";
    walkElf(walk, ident.data());
  } else if (start.substr(0, 2) == "MZ") {
    extent.format = "PE";
    if (!walkPe(walk)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  extent.end = walk.end();
  return extent;
}

namespace {

constexpr std::uint32_t ElfX86 = 3, ElfX8664 = 62, ElfArm = 40, ElfAArch64 = 183;
constexpr std::uint32_t PeX86 = 0x14C, PeX8664 = 0x8664, PeArm = 0x1C4, PeAArch64 = 0xAA64;

}  // namespace

// The same number means different machines in the two formats, so format decides which constant is
// compared.
std::string ImageKind::machineName() const {
  const bool elf = format == "ELF";
  if (machine == (elf ? ElfX86 : PeX86)) return "x86";
  if (machine == (elf ? ElfX8664 : PeX8664)) return "x86-64";
  if (machine == (elf ? ElfArm : PeArm)) return "ARM";
  if (machine == (elf ? ElfAArch64 : PeAArch64)) return "AArch64";
  char text[32];
  std::snprintf(text, sizeof text, "machine 0x%X", static_cast<unsigned>(machine));
  return text;
}

std::string ImageKind::describe() const {
  // Where the word size is unknown it is left out, as in "Linux (ELF, AArch64)".
  return (bits != 0 ? std::to_string(bits) + "-bit " : std::string()) +
         (format == "PE" ? "Windows" : "Linux") + " (" + format + ", " + machineName() + ")";
}

std::optional<ImageKind> imageKind(const std::string& path) {
  std::ifstream file(DynamicLibrary::nativePath(path), std::ios::binary);
  std::array<unsigned char, 64> head{};
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<std::size_t>(file.gcount());
  ImageKind kind;
  // 20 bytes reach the end of the machine field at 18. A file that could not be opened gives 0
  // bytes and falls through to nullopt.
  if (got >= 20 && std::string_view(reinterpret_cast<const char*>(head.data()), 4) ==
                       "\x7f"
                       "ELF") {
    kind.format = "ELF";
    kind.bits = head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
    kind.machine = static_cast<std::uint32_t>(Fields(head.data(), head[5] == 2).at(18, 2));
    return kind;
  }
  // The offset of the PE header ends at 0x3C + 4 = 64, so all 64 bytes are needed.
  if (got < 64 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
  const std::uint64_t peOffset = Fields(head.data(), false).at(0x3C, 4);
  std::array<unsigned char, 4 + CoffHeaderSize + 2> pe{};
  file.clear();
  file.seekg(static_cast<std::streamoff>(peOffset));
  if (!file.read(reinterpret_cast<char*>(pe.data()), static_cast<std::streamsize>(pe.size())))
    return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(pe.data()), 4) !=
      std::string_view("PE\0\0", 4))
    return std::nullopt;
  kind.format = "PE";
  const Fields coff(pe.data() + 4, false);
  kind.machine = static_cast<std::uint32_t>(coff.at(0, 2));
  const std::uint64_t magic = coff.at(CoffHeaderSize, 2);  // the optional header's first word
  // Any other magic leaves bits at 0, which never equals the word size loadableKind gives.
  kind.bits = magic == 0x10B ? 32 : magic == 0x20B ? 64 : 0;
  return kind;
}

ImageKind loadableKind() {
  ImageKind kind;
#if defined(_WIN32)
  kind.format = "PE";
#else
  kind.format = "ELF";
#endif
  // The pointer size is that of this build, not of the system: a 32-bit host on a 64-bit system
  // answers 32.
  kind.bits = static_cast<int>(sizeof(void*) * 8);
#if defined(__x86_64__) || defined(_M_X64)
  kind.machine = kind.format == "PE" ? PeX8664 : ElfX8664;
#elif defined(__i386__) || defined(_M_IX86)
  kind.machine = kind.format == "PE" ? PeX86 : ElfX86;
#elif defined(__aarch64__)
  kind.machine = kind.format == "PE" ? PeAArch64 : ElfAArch64;
#elif defined(__arm__)
  kind.machine = kind.format == "PE" ? PeArm : ElfArm;
#endif
  return kind;
}

std::string truncationProblem(const std::string& path) {
  std::ifstream file(DynamicLibrary::nativePath(path), std::ios::binary);
  if (!file) return {};  // the loader says why it cannot be read
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  if (length < 0) return {};
  const auto size = static_cast<std::uint64_t>(length);
  const std::optional<ImageExtent> extent = imageExtent(file, size);
  // Bytes after the furthest range are no fault, so a file longer than its headers say passes.
  if (!extent || extent->end <= size) return {};
  // "At least", because the walk stopped at the first range past the end and later headers might
  // name a further one.
  return "truncated: its " + extent->format + " headers describe at least " +
         std::to_string(extent->end) + " bytes, the file has " + std::to_string(size);
}

}  // namespace vxhost
