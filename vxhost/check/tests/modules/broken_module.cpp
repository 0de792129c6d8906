// A module that the validator's tests break on purpose, one fault at a time. It is built on the
// module framework with the pin table of Vorlanx and a plain threshold comparison of its own:
// without a fault it keeps every promise a module of this ABI makes, so that a check failing on
// it shows the fault and nothing else.
//
// The environment variable VXHOST_BROKEN_FAULT names the fault; it is read whenever an export is
// called, so one module file serves every fault. The faults, and the check each one breaks:
//
//   no-module-zero          load             getModuleProperties(0) answers 0
//   other-module-number     exports          module 1 is described, but makeModule makes none of it
//   unknown-kind            exports          makeModule(0, 3) makes a DSP instance
//   moving-about-text       identity         the about text is a copy at another address at every
//   call unterminated-name       identity         the name has no NUL within 4096 bytes
//   descriptor-reserved     descriptors      the DSP descriptor's word at offset 16 is 1
//   unknown-opcode-answer   unknown-opcodes  negative DSP opcodes answer -1
//   gui-unknown-opcode      unknown-opcodes  GUI opcodes from 13 on answer 1
//   past-table-answer       pin-table        the first index past the table writes a name
//   list-default-outside    pin-table        "Sampling Method" defaults to item 7 of 4
//   trusts-pin-count        pin-counts       open reads DSP pin 7 whatever the host's count
//   instance-limit          open-close       makeModule answers null after 20 instances
//   hang-on-reopen          open-close       a second open never returns
//   large-block-crash       block-sizes      blocks above 4096 samples write through null
//   low-rate-divide         sample-rates     host rates below 8 Hz divide by zero at open
//   nan-property-crash      property-values  a NaN threshold writes through null
//   unknown-event-type      events           events of unknown types are called as routines
//   unknown-event-pin       events           state events of unknown pins are reported back
//   runaway-period          runaway          the period call queues itself at the present clock
//   queue-flood             runaway          open queues 100000 events
//   foreign-descriptor      own-descriptor   reports carry the newest instance's descriptor
//   copied-descriptor       own-descriptor   reports carry a copy of the descriptor
//   report-state-3          any run          reports carry the pin state 3
//   null-routine            any run          open selects a null routine (and tells the host)
//   silent-routine-change   routine-changes  streaming swaps the routine word without opcode 22
//   own-thread-host-call    calling-thread   the first report is made by a thread the module starts
//   trusts-call-time        host-timings     a period call acts only with the time word it was
//   queued with close-keeps-instance    instances        Close answers 1 on both sides and frees
//   nothing long-list               (none)           "Sampling Method" lists 65535 (empty) items
//
// And faults of the process a module runs in, all at an open with blocks of 4097 samples, which
// only block-sizes asks for:
//   prints-without-bound    block-sizes      writes lines of 64 KiB to standard output without end
//   allocates-without-bound block-sizes      allocates and fills 8 MiB after 8 MiB, then writes
//                                            through the null pointer it finally gets
//   forks-and-hangs         block-sizes      starts a process that sleeps, then hangs
//   forks-and-leaves        block-sizes      starts a process that sleeps, then goes on
//   prints-then-crashes     block-sizes      prints a line to standard output (which stdio keeps in
//                                            its buffer), then writes through null
// The two process ids, "PARENT CHILD\n", go to the file that the variable VXHOST_BROKEN_PID_FILE
// names once the process is started.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "dsp/dsp_module_base.h"
#include "dsp/routine_glue.h"
#include "gui/gui_module_base.h"
#include "sampler/pin_table.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/module_properties.h"
#include "vorlanx/sample_clock.h"

#if defined(_WIN32)
#define BROKEN_MODULE_EXPORT __declspec(dllexport)
#else
#define BROKEN_MODULE_EXPORT __attribute__((visibility("default")))
#endif

using namespace vorlanx;

namespace {

bool faultIs(std::string_view name) noexcept {
  const char* fault = std::getenv("VXHOST_BROKEN_FAULT");
  return fault != nullptr && name == fault;
}

// A write through a null pointer that the compiler must keep: how a wild access ends. A function
// of its own in every build, so that a crash report's address names it.
__attribute__((noinline)) void writeThroughNull() noexcept {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// An integer division the compiler must carry out, even by zero.
__attribute__((noinline, no_sanitize("undefined"))) std::int32_t divided(std::int32_t a,
                                                                         std::int32_t b) noexcept {
  volatile std::int32_t divisor = b;
  return a / divisor;
}

// A process of the module's own that outlives the call that started it, once per process: on
// POSIX systems a fork() that sleeps, on Windows a ping of ten minutes.
void writePids(long parent, long child) noexcept {
  if (const char* path = std::getenv("VXHOST_BROKEN_PID_FILE")) {
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%ld %ld\n", parent, child);
      std::fclose(file);
    }
  }
}

void startSleeper() noexcept {
  static bool started = false;
  if (started) return;
  started = true;
#if defined(_WIN32)
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  char command[] = "ping -n 600 127.0.0.1";
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return;
  }
  writePids(static_cast<long>(GetCurrentProcessId()), static_cast<long>(process.dwProcessId));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
#else
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) return;
  writePids(static_cast<long>(parent), static_cast<long>(getpid()));
  while (true) pause();
#endif
}

// The faults of the process, at an open with blocks of 4097 samples.
void processFault() noexcept {
  if (faultIs("prints-without-bound")) {
    static char line[65536];
    std::memset(line, 'x', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    while (true) std::fwrite(line, 1, sizeof line, stdout);
  }
  if (faultIs("allocates-without-bound")) {
    while (true) {
      constexpr std::size_t Chunk = std::size_t{8} << 20;
      void* volatile chunk = std::malloc(Chunk);
      if (chunk == nullptr) writeThroughNull();
      std::memset(chunk, 1, Chunk);
    }
  }
  if (faultIs("prints-then-crashes")) {
    std::printf("broken module: about to write through null\n");
    writeThroughNull();
  }
  if (faultIs("forks-and-hangs") || faultIs("forks-and-leaves")) startSleeper();
  if (faultIs("forks-and-hangs")) {
    volatile bool waiting = true;
    while (waiting) {
    }
  }
}

// 65535 items, as many as a List pin's 16 bits can count, in as few bytes as they fit in: empty
// ones, 65534 commas.
const char* longList() noexcept {
  static const std::vector<char> text = [] {
    std::vector<char> built(65534, ',');
    built.push_back('\0');
    return built;
  }();
  return text.data();
}

const DspDescriptor* newestDescriptor = nullptr;
int instancesMade = 0;

class BrokenSampler final : public DspModuleBase {
 public:
  BrokenSampler(HostCallback callback, void* hostReserved) noexcept
      : DspModuleBase(callback, hostReserved), host_(callback) {
    acceptMemberRoutines(memberRoutineTable<&BrokenSampler::onPeriod>);
    if (faultIs("descriptor-reserved")) descriptor()->reserved16 = 1;
    newestDescriptor = descriptor();
  }

  HostResult dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                      float option) noexcept override {
    if (opcode < 0 && faultIs("unknown-opcode-answer")) return -1;
    if (opcode == DspOpcode::Close && faultIs("close-keeps-instance")) return 1;
    return DspModuleBase::dispatch(opcode, index, value, pointer, option);
  }

  bool getPinProperties(std::int32_t index, PinProperties* out) noexcept override {
    if (out == nullptr) return false;
    if (static_cast<std::uint32_t>(index) >= std::size(pinRows)) {
      if (index == static_cast<std::int32_t>(std::size(pinRows)) && faultIs("past-table-answer"))
        out->name = "ghost";
      return false;
    }
    void* const variables[] = {&outValue, &inValue, &voltsBuffer, &boolValue, &method,
                               &rateHz,   &mode,    &threshold,   &invert};
    const PinRow& row = pinRows[index];
    out->variable = variables[index];
    out->direction = row.direction;
    out->dataType = row.dataType;
    out->name = row.name;
    if (row.defaultText != nullptr) out->defaultText = row.defaultText;
    if (index == TablePin::SamplingMethod && faultIs("list-default-outside"))
      out->defaultText = "7";
    if (row.listText != nullptr) out->listText = row.listText;
    if (index == TablePin::SamplingMethod && faultIs("long-list")) out->listText = longList();
    out->flags = row.flags;
    return true;
  }

  void open() noexcept override {
    if (opened_ && faultIs("hang-on-reopen")) {
      volatile bool waiting = true;
      while (waiting) {
      }
    }
    opened_ = true;
    if (blockSize() == 4097) processFault();
    select(faultIs("null-routine") ? nullptr : processRoutine<&BrokenSampler::trackEnd>);
    DspModuleBase::open();
    if (faultIs("trusts-pin-count")) {
      volatile std::int32_t state = pinAt(DspPinIndex::Invert)->state;
      (void)state;
    }
    if (faultIs("queue-flood")) {
      for (std::int32_t i = 0; i < 100000; ++i)
        postEvent(sampleClock() + 1000 + i, 99, 0, 0, nullptr);
    }
    const auto hostRate = static_cast<std::int32_t>(sampleRate());
    if (faultIs("low-rate-divide")) period_ = divided(blockSize(), divided(hostRate, 8));
    period_ = std::max(hostRate / 4, 1);
    outValue = 0;
    boolValue = 0;
    idle_ = true;
    inert_ = pinCount() < DspPinIndex::Count;
  }

  void handleEvent(HostEvent* event) noexcept override {
    const std::int32_t type = event->type;
    const bool known = type == HostEventType::PinState || type == HostEventType::Forwarded ||
                       type == HostEventType::DelayedCall;
    if (!known && faultIs("unknown-event-type")) {
      reinterpret_cast<void (*)()>(event->pointer)();
      return;
    }
    const auto index = reinterpret_cast<std::intptr_t>(event->pointer);
    if (type == HostEventType::PinState && (index < 0 || index >= pinCount()) &&
        faultIs("unknown-event-pin")) {
      callHost(DspHostOpcode::SetPinState, static_cast<std::int32_t>(index), PinState::OneShot,
               reinterpret_cast<void*>(static_cast<std::intptr_t>(sampleClock())), 0.0f);
      return;
    }
    DspModuleBase::handleEvent(event);
  }

  void onPinStateChange(DspPin* pin) noexcept override {
    if (inert_) return;
    switch (pin->dspIndex) {
      case DspPinIndex::Volts:
        if (pin->state == PinState::Streaming) {
          if (faultIs("silent-routine-change")) {
            descriptor()->currentProcess = processRoutine<&BrokenSampler::trackEndTwice>;
          }
          if (idle_) queuePeriod(sampleClock() + blockSize());
          idle_ = false;
        } else {
          volts_ = pinAt(DspPinIndex::Volts)->currentStreamValue() * 10.0f;
          evaluate();
          idle_ = true;
          callHost(DspHostOpcode::Sleep, 0, 0, nullptr, 0.0f);
        }
        return;
      case DspPinIndex::Threshold:
        if (std::isnan(threshold) && faultIs("nan-property-crash")) writeThroughNull();
        evaluate();
        return;
      case DspPinIndex::FalseIfMode:
      case DspPinIndex::Invert:
        evaluate();
        return;
      default:
        return;
    }
  }

  void onPeriod() noexcept {
    // The chain's call is the pending one, delivered from the start of the block that holds its
    // time on, whatever time word the host gives it; any other call does nothing.
    if (inert_ || !pending_) return;
    const bool due = faultIs("trusts-call-time")
                         ? deliveredCallTime() == due_
                         : clockDistance(due_, sampleClock()) > -blockSize();
    if (!due) return;
    pending_ = false;
    volts_ = endSample_ * 10.0f;
    evaluate();
    if (idle_) return;
    queuePeriod(faultIs("runaway-period") ? sampleClock() : sampleClock() + period_);
  }

  void trackEnd(std::int32_t offset, std::int32_t count) noexcept {
    if (count > 4096 && faultIs("large-block-crash")) writeThroughNull();
    if (count > 0 && offset >= 0 && voltsBuffer != nullptr)
      endSample_ = voltsBuffer[offset + count - 1];
  }
  void trackEndTwice(std::int32_t offset, std::int32_t count) noexcept { trackEnd(offset, count); }

  std::uint8_t outValue = 0;
  std::uint8_t inValue = 0;
  float* voltsBuffer = nullptr;
  std::uint8_t boolValue = 0;
  std::int16_t method = 0;
  float rateHz = 0.0f;
  std::int16_t mode = 0;
  float threshold = 0.0f;
  std::uint8_t invert = 0;

 private:
  void select(ProcessRoutine routine) noexcept { setProcess({routine, {0, 0, 0}}); }

  void queuePeriod(std::int32_t time) noexcept {
    pending_ = true;
    due_ = time;
    postDelayedCall(time, memberRoutine<&BrokenSampler::onPeriod>);
  }

  void evaluate() noexcept {
    const bool above = volts_ > threshold;
    outValue = (above != (invert != 0)) ? 1 : 0;
    const std::int32_t clock = sampleClock();
    void* const clockWord = reinterpret_cast<void*>(static_cast<std::intptr_t>(clock));
    if (faultIs("foreign-descriptor")) {
      // The report names whichever instance was made last.
      host_(const_cast<DspDescriptor*>(newestDescriptor), DspHostOpcode::SetPinState,
            DspPinIndex::DspToGuiOut, PinState::OneShot, clockWord, 0.0f);
      return;
    }
    if (faultIs("copied-descriptor")) {
      static DspDescriptor copy;
      copy = *descriptor();
      host_(&copy, DspHostOpcode::SetPinState, DspPinIndex::DspToGuiOut, PinState::OneShot,
            clockWord, 0.0f);
      return;
    }
    if (!reportedFromThread_ && faultIs("own-thread-host-call")) {
      // Waited for, so the report still comes during the host's call, but not on its thread.
      reportedFromThread_ = true;
      std::thread reporter(
          [this, clock] { pinAt(DspPinIndex::DspToGuiOut)->sendState(clock, PinState::OneShot); });
      reporter.join();
      return;
    }
    pinAt(DspPinIndex::DspToGuiOut)
        ->sendState(clock, faultIs("report-state-3") ? 3 : PinState::OneShot);
  }

  HostCallback host_;
  bool opened_ = false;
  bool reportedFromThread_ = false;
  bool inert_ = true;
  bool idle_ = true;
  bool pending_ = false;
  std::int32_t due_ = 0;
  std::int32_t period_ = 1;
  float endSample_ = 0.0f;
  float volts_ = 0.0f;
};

class BrokenGui final : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;

  HostResult dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value, void* pointer,
                      float option) noexcept override {
    if (opcode >= 13 && faultIs("gui-unknown-opcode")) return 1;
    if (opcode == GuiOpcode::Close && faultIs("close-keeps-instance")) return 1;
    return GuiModuleBase::dispatch(opcode, index, value, pointer, option);
  }
  void initialise(bool flag) noexcept override {
    if (!flag) guiPin(TablePin::Bool).setValueInt(0);
  }
  void guiPinChanged(GuiPinRef* pin) noexcept override {
    if (pin->index != TablePin::DspToGuiIn) return;
    guiPin(TablePin::Bool).setValueInt(guiPin(TablePin::DspToGuiIn).getValueInt() != 0 ? 1 : 0);
  }
};

const char name[] = "Broken";
const char about[] = "Broken - v0.1\nA module with one fault at a time, for the validator's tests.";

// The about text copied afresh at every call, each time to the other of two places: not static.
const char* movingAbout() noexcept {
  static std::array<std::array<char, sizeof about>, 2> copies{};
  static int next = 0;
  next = 1 - next;
  std::memcpy(copies[static_cast<std::size_t>(next)].data(), about, sizeof about);
  return copies[static_cast<std::size_t>(next)].data();
}

// Longer than any bound a host reads a name with, and without a NUL until its very end.
const char* unterminatedName() noexcept {
  static std::array<char, 70000> text = [] {
    std::array<char, 70000> filled{};
    filled.fill('B');
    filled.back() = '\0';
    return filled;
  }();
  return text.data();
}

}  // namespace

extern "C" BROKEN_MODULE_EXPORT std::int32_t getModuleProperties(std::int32_t number,
                                                                 ModuleProperties* record) {
  const bool described =
      number == 0 ? !faultIs("no-module-zero") : number == 1 && faultIs("other-module-number");
  if (!described || record == nullptr) return 0;
  record->moduleName = faultIs("unterminated-name") ? unterminatedName() : name;
  record->moduleId = name;
  record->aboutText = faultIs("moving-about-text") ? movingAbout() : about;
  record->word12 = 64;
  record->word20 = 1;
  return 1;
}

extern "C" BROKEN_MODULE_EXPORT void* makeModule(std::int32_t number, std::int32_t kind,
                                                 HostCallback callback, void* hostReserved) {
  if (number != 0) return nullptr;
  if (faultIs("instance-limit") && ++instancesMade > 20) return nullptr;
  if (kind == 1 || (kind == 3 && faultIs("unknown-kind"))) {
    auto* instance = new (std::nothrow) BrokenSampler(callback, hostReserved);
    return instance != nullptr ? instance->descriptor() : nullptr;
  }
  if (kind == 2) {
    auto* instance = new (std::nothrow) BrokenGui(callback, hostReserved);
    return instance != nullptr ? instance->descriptor() : nullptr;
  }
  return nullptr;
}
