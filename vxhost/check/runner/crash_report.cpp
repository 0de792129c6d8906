/*
 * Carries a crash from the failing process to readable lines, through a text of one key, a blank
 * and a value per line. CrashText builds that text in its own buffer, readCrashReport parses it
 * into a CrashReport, and describeCrash words the result, with addr2lineAddress supplying the
 * address for the command it prints. Writer and reader must agree on the keys and on the number
 * bases: addresses and offsets are hexadecimal without a prefix, the fields of a call are decimal.
 */
#include "vxhost/check/runner/crash_report.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "vxhost/check/audit/boundary_audit.h"
#include "vxhost/check/runner/command_words.h"
#include "vxhost/lib/image_extent.h"

namespace vxhost::check {

namespace {

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Both separators count on every platform, so a Windows path is cut correctly on Linux as well. A
// path without one is returned whole.
std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameName(const std::string& a, const std::string& b) {
#if defined(_WIN32)
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because std::tolower is undefined for a negative char, which bytes above
    // 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
#else
  return a == b;
#endif
}

// Goes from the last byte to the first, so the bytes 0B 02 give 0x20B. The count may be at most 8.
std::uint64_t littleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The image base a PE file's optional header asks for; 0 when it cannot be read.
std::uint64_t peImageBase(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char dos[64] = {};
  if (!file.read(reinterpret_cast<char*>(dos), sizeof dos)) return 0;
  // The four bytes at 0x3C of the DOS header hold the offset of the PE signature. An offset past
  // the end makes the next read fail, which gives 0.
  file.seekg(static_cast<std::streamoff>(littleEndian(dos + 0x3C, 4)));
  // The signature, the COFF header and the optional header's first 32 bytes.
  unsigned char headers[4 + 20 + 32] = {};
  if (!file.read(reinterpret_cast<char*>(headers), sizeof headers)) return 0;
  const unsigned char* optional = headers + 24;
  const std::uint64_t magic = littleEndian(optional, 2);
  // PE32 (0x10B) keeps a 4-byte base at offset 28, PE32+ (0x20B) an 8-byte one at 24. Both end at
  // byte 32, which is why no more of the optional header is read.
  if (magic == 0x10B) return littleEndian(optional + 28, 4);
  if (magic == 0x20B) return littleEndian(optional + 24, 8);
  return 0;
}

}  // namespace

// Optional lines are left out rather than written empty. A null address pointer means no address
// line, while a pointer to 0 still gives "address 0", so a null dereference is told apart from a
// fault without an address. The access and module texts must not be null, since their first
// character is read.
CrashText::CrashText(std::uint64_t instruction, const std::uint64_t* address, const char* access,
                     const char* module, std::uint64_t offset) noexcept {
  add("instruction ");
  hex(instruction);
  if (address != nullptr) {
    add("\naddress ");
    hex(*address);
  }
  if (access[0] != '\0') {
    add("\naccess ");
    add(access, true);
  }
  if (module[0] != '\0') {
    add("\nmodule ");
    add(module, true);
    add("\noffset ");
    hex(offset);
  }
  const CallInProgress call = callInProgress();
  if (call.running != 0) {
    add("\ncall ");
    // The order of these fields, with the clock last, is the order in which readCrashReport
    // assigns them.
    for (const std::int64_t field :
         {std::int64_t{call.kind}, std::int64_t{call.side}, std::int64_t{call.opcode},
          std::int64_t{call.eventType}, std::int64_t{call.count}}) {
      decimal(field);
      add(" ");
    }
    decimal(call.clock);
  }
  add("\n");
}

// One byte is kept for the terminator, so a text that does not fit is cut and the buffer still
// ends in a null. Only values have line ends replaced, as the constructor's own texts use them to
// separate the lines.
void CrashText::add(const char* text, bool value) noexcept {
  for (; *text != '\0' && length_ < sizeof buffer_ - 1; ++text) {
    // A line end inside a path would end the line it stands on.
    buffer_[length_++] = value && *text == '\n' ? '?' : *text;
  }
  buffer_[length_] = '\0';
}

// Digits come out lowest first and are then reversed: 0x2a yields 'a', '2' and is added as "2a".
// The loop runs at least once, so 0 gives "0", and 64 bits need at most 16 digits.
void CrashText::hex(std::uint64_t value) noexcept {
  char digits[17];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  char text[17];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  add(text);
}

void CrashText::decimal(std::int64_t value) noexcept {
  char text[24];
  int n = 0;
  // Negated as unsigned, because the lowest int64 has no positive counterpart and negating it
  // signed would overflow.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char digits[21];
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int at = 0;
  if (value < 0) text[at++] = '-';
  for (int i = n - 1; i >= 0; --i) text[at++] = digits[i];
  text[at] = '\0';
  add(text);
}

// Lines without a blank and unknown keys are skipped, and a repeated key overwrites the earlier
// value. Only an instruction line makes the text a report; without one the result is nullopt,
// whatever else was read.
std::optional<CrashReport> readCrashReport(const std::string& text) {
  CrashReport report;
  bool found = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    // Only the first blank separates, so a module path with blanks in it stays whole.
    const std::string value = line.substr(blank + 1);
    const auto number = [&] {
      return static_cast<std::uint64_t>(std::strtoull(value.c_str(), nullptr, 16));
    };
    if (key == "instruction") {
      report.instruction = number();
      found = true;
    } else if (key == "address") {
      report.address = number();
    } else if (key == "access") {
      report.access = value;
    } else if (key == "module") {
      report.module = value;
    } else if (key == "offset") {
      report.offset = number();
    } else if (key == "call") {
      CallInProgress call;
      long long fields[6] = {};
      // All six fields must parse, or the report has no call: a line cut short is dropped rather
      // than half filled.
      if (std::sscanf(value.c_str(), "%lld %lld %lld %lld %lld %lld", &fields[0], &fields[1],
                      &fields[2], &fields[3], &fields[4], &fields[5]) == 6) {
        call.running = 1;
        call.kind = static_cast<std::int32_t>(fields[0]);
        call.side = static_cast<std::int32_t>(fields[1]);
        call.opcode = static_cast<std::int32_t>(fields[2]);
        call.eventType = static_cast<std::int32_t>(fields[3]);
        call.count = static_cast<std::int32_t>(fields[4]);
        call.clock = fields[5];
        report.call = call;
      }
    }
  }
  if (!found) return std::nullopt;
  return report;
}

// With an image base of 0x140000000, offset 0x1234 gives 0x140001234. When the base cannot be read
// it counts as 0 and the bare offset comes back, as it does for an unknown kind of file.
std::uint64_t addr2lineAddress(const std::string& module, std::uint64_t offset) {
  const std::optional<ImageKind> kind = imageKind(module);
  if (kind && kind->format == "PE") return peImageBase(module) + offset;
  return offset;
}

std::vector<std::string> describeCrash(const CrashReport& given, const std::string& checkedModule) {
  CrashReport report = given;
  // Only the file names are compared, so the same module loaded under another path still matches.
  // The path given for the check then serves for the image kind, the image base and the printed
  // command.
  if (!report.module.empty() && sameName(fileName(report.module), fileName(checkedModule))) {
    report.module = checkedModule;
  }
  std::vector<std::string> lines;
  if (report.address) {
    lines.push_back((report.access.empty() ? std::string("fault") : report.access) + " address " +
                    hex(*report.address));
  }
  std::string where = "at " + hex(report.instruction);
  if (report.module.empty()) {
    where += ", in no module file";
  } else {
    const std::optional<ImageKind> kind = imageKind(report.module);
    std::string tool = "addr2line";
    if (kind && kind->format == "PE")
      tool = kind->bits == 64 ? "x86_64-w64-mingw32-addr2line" : "i686-w64-mingw32-addr2line";
    where += ", " + fileName(report.module) + "+" + hex(report.offset) + " (" +
             commandText({tool, "-f", "-e", report.module,
                          hex(addr2lineAddress(report.module, report.offset))}) +
             ")";
  }
  lines.push_back(where);
  if (report.call) {
    // Rebuilt from the record so that describeCall can word it. The event carries only its type,
    // and is attached for event calls alone; it must outlive the describeCall below.
    BoundaryCall call;
    call.kind = static_cast<CallKind>(report.call->kind);
    call.side = static_cast<Side>(report.call->side);
    call.opcode = report.call->opcode;
    call.count = report.call->count;
    vorlanx::HostEvent event{};
    event.type = report.call->eventType;
    if (call.kind == CallKind::Event) call.event = &event;
    std::string during = describeCall(call);
    // describeCall tells a process call's offset, which the record does not keep.
    if (call.kind == CallKind::Process) {
      during = "the DSP process routine (" + std::to_string(call.count) + " sample" +
               (call.count == 1 ? "" : "s") + ")";
    }
    lines.push_back("during " + during + " at sample clock " + std::to_string(report.call->clock));
  } else {
    lines.push_back("outside any module call of the host");
  }
  return lines;
}

}  // namespace vxhost::check
