#pragma once
// How long an executable file says it is: the end of the furthest range its own headers place in
// the file. ELF: the ELF header, the program header table and every segment's file range, and the
// section header table. PE: the DOS and PE headers, the section table, every section's raw data
// and the COFF symbol table with its string table. A module file shorter than that is truncated,
// and a loader that maps it would map pages the file does not have (on Linux a read of them ends
// the host with SIGBUS), so the host looks before it loads.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace vxhost {

struct ImageExtent {
  std::string format;     // "ELF" or "PE"
  std::uint64_t end = 0;  // the bytes the headers place in the file; where the file is shorter,
                          // the end of the first range found past its end
};

// The extent of the `size` bytes of `file`; nullopt when they start as neither ELF nor PE.
std::optional<ImageExtent> imageExtent(std::istream& file, std::uint64_t size);

// "truncated: its ELF headers describe 28672 bytes, the file has 1000"; empty when the file is
// whole, or of neither format (its loader then tells what it is).
std::string truncationProblem(const std::string& path);

// What an executable file is built for, as its headers say: format, word size and machine.
struct ImageKind {
  std::string format;         // "ELF" or "PE"
  int bits = 0;               // 32 or 64; 0 where the headers do not say
  std::uint32_t machine = 0;  // ELF e_machine, or the PE file's COFF machine
  // "x86", "x86-64", "ARM", "AArch64"; "machine 0x28" for others.
  std::string machineName() const;
  // "32-bit Windows (PE, x86)", "64-bit Linux (ELF, x86-64)".
  std::string describe() const;
  bool operator==(const ImageKind&) const = default;
};

// nullopt when the file cannot be read or is of neither format.
std::optional<ImageKind> imageKind(const std::string& path);
// What this build's loader loads: PE on Windows, ELF elsewhere, of this build's word size and
// machine.
ImageKind loadableKind();

}  // namespace vxhost
