// A module that hands the host one text the host cannot read to its end, for the host's tests of
// how it reads module texts. VXHOST_FAULTY_TEXT, set when the file is built, picks the text; it
// ends where the memory behind it stops being readable, or lies in such memory from its first
// byte. Every other text is whole.
//
//   1 the module's name      100 bytes, then a page the module protected against reading
//   2 the module's id        in a protected page from its first byte
//   3 the about text         100 bytes, then a page the module gave back to the system
//   4 row 3's name           100 bytes, then a protected page
//   5 row 2's default text   100 bytes, then a protected page
//   6 row 2's list text      100 bytes, then a protected page
//   7 the text the GUI instance sets on row 1 when initialised: 100 bytes, then a protected page

#include <cstdint>
#include <cstring>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_callback.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/pin_properties.h"

#include "plain_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if !defined(VXHOST_FAULTY_TEXT)
#error "VXHOST_FAULTY_TEXT names the text to break"
#endif

using namespace vorlanx;

namespace {

constexpr int FaultyText = VXHOST_FAULTY_TEXT;
constexpr std::size_t TextLength = 100;

// Two pages: the first filled with letters and no NUL, the second unreadable (protected, or given
// back to the system for the about text).
struct Pages {
  char* first = nullptr;
  std::size_t size = 0;

  Pages() noexcept {
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size = system.dwPageSize;
    first = static_cast<char*>(
        VirtualAlloc(nullptr, 2 * size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (first == nullptr) return;
    std::memset(first, 'x', size);
    DWORD previous = 0;
    if (FaultyText == 3) {
      VirtualFree(first + size, size, MEM_DECOMMIT);
    } else {
      VirtualProtect(first + size, size, PAGE_NOACCESS, &previous);
    }
#else
    size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped =
        mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    first = static_cast<char*>(mapped);
    std::memset(first, 'x', size);
    if (FaultyText == 3) {
      munmap(first + size, size);
    } else {
      mprotect(first + size, size, PROT_NONE);
    }
#endif
  }
  const char* endingText() const noexcept { return first + size - TextLength; }
  const char* unreadableText() const noexcept { return first + size; }
};

const char* faulty(int which, const char* whole) noexcept {
  if (which != FaultyText) return whole;
  static const Pages pages;
  if (pages.first == nullptr) return whole;
  return which == 2 ? pages.unreadableText() : pages.endingText();
}

const char moduleName[] = "Unreadable text module";

struct PlainDsp {
  DspDescriptor descriptor{};
  std::uint8_t out = 0;
  std::uint8_t in = 0;
  std::int16_t mode = 0;
  float* input = nullptr;
};

extern "C" void VORLANX_CALL idle(void*, std::int32_t, std::int32_t) {}
extern "C" void VORLANX_CALL onEvent(void*, HostEvent*) {}

extern "C" HostResult VORLANX_CALL dspDispatch(DspDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t index, std::int32_t, void* pointer,
                                               float) {
  auto* self = static_cast<PlainDsp*>(descriptor->object);
  if (opcode == 1) {
    delete self;
    return 1;
  }
  if (opcode != 6 || index < 0 || index > 3 || pointer == nullptr) return 0;
  auto* record = static_cast<PinProperties*>(pointer);
  switch (index) {
    case 0:
      *record = PinProperties{
          &self->out, PinDirection::Out, PinDataType::Bool, "Out", nullptr, nullptr, 0, 0};
      break;
    case 1:
      *record = PinProperties{&self->in, PinDirection::In, PinDataType::Bool, "In",
                              nullptr,   nullptr,          PinFlag::GuiSide,  0};
      break;
    case 2:
      *record = PinProperties{&self->mode,
                              PinDirection::Property,
                              PinDataType::List,
                              "Mode",
                              faulty(5, "0"),
                              faulty(6, "Off,On"),
                              0,
                              0};
      break;
    default:
      *record = PinProperties{&self->input,
                              PinDirection::In,
                              PinDataType::AudioStream,
                              faulty(4, "Input"),
                              nullptr,
                              nullptr,
                              0,
                              0};
      break;
  }
  return 1;
}

struct PlainGui {
  GuiDescriptor descriptor{};
  HostCallback host = nullptr;
};

extern "C" HostResult VORLANX_CALL guiDispatch(GuiDescriptor* descriptor, std::int32_t opcode,
                                               std::int32_t, std::int32_t, void*, float) {
  auto* self = static_cast<PlainGui*>(descriptor->object);
  if (opcode == 0) {
    self->host(descriptor, GuiHostOpcode::SetText, 1, 0, const_cast<char*>(faulty(7, "ready")),
               0.0f);
  }
  if (opcode == 1) {
    delete self;
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" TEST_MODULE_EXPORT std::int32_t VORLANX_CALL
getModuleProperties(std::int32_t number, ModuleProperties* record) {
  if (number != 0 || record == nullptr) return 0;
  record->moduleName = faulty(1, moduleName);
  record->moduleId = faulty(2, moduleName);
  record->aboutText = faulty(3, moduleName);
  return 1;
}

extern "C" TEST_MODULE_EXPORT void* VORLANX_CALL makeModule(std::int32_t number, std::int32_t kind,
                                                            HostCallback callback, void*) {
  if (number != 0) return nullptr;
  if (kind == 1)
    return vxhost::test_module::newDsp<PlainDsp>(&dspDispatch, &idle, &onEvent, nullptr);
  if (kind == 2) {
    PlainGui* self = nullptr;
    void* descriptor = vxhost::test_module::newGui(&guiDispatch, nullptr, &self);
    if (self != nullptr) self->host = callback;
    return descriptor;
  }
  return nullptr;
}
