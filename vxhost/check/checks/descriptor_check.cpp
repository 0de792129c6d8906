// The records through which the host knows an instance. makeModule is called here directly, with
// a reserved pointer of the check's own, so that the check sees where the module stores it.

#include <cstdint>
#include <cstdio>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/gui_opcodes.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/host_channel.h"

namespace vxhost::check {

namespace {

// Answers every host call of the instances made here with 0.
class ZeroAnswers final : public HostChannel {
 public:
  vorlanx::HostResult serve(std::int32_t, std::int32_t, std::int32_t, void*,
                            float) noexcept override {
    return 0;
  }
};

// Pads to eight digits, so 0x4268 reads 0x00004268. The text takes ten characters and a
// terminator, which fits the buffer.
std::string hex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

// An instance made here, served by the check's channel until it closes. One that a failed check
// leaves open is left alone: its state is unknown.
class Made {
 public:
  // Makes the instance with the real host callback and then registers its descriptor. The order is
  // forced: the descriptor's address is not known until makeModule returns, so a host call made
  // before that cannot be matched to an instance and shows up in the count of unknown descriptors.
  Made(const ModuleLibrary& module, std::int32_t number, std::int32_t kind, void* reserved,
       ZeroAnswers& channel)
      : channel_(&channel) {
    // The count may already stand above zero from earlier calls, so the constructor looks for a
    // change in it and not for zero.
    const std::uint64_t strayBefore = callback_registry::unknownDescriptorCalls();
    descriptor_ = module.makeModule()(number, kind, callback_registry::callback(), reserved);
    const std::string call =
        "makeModule(" + std::to_string(number) + ", " + std::to_string(kind) + ")";
    // Tested before the registration, so that a null descriptor is never registered.
    require(descriptor_ != nullptr, call + " made no instance");
    callback_registry::add(descriptor_, &channel);
    require(callback_registry::unknownDescriptorCalls() == strayBefore,
            call + " called the host before it returned: the host cannot know the instance yet");
  }
  // Does nothing after close(), which clears the descriptor. Otherwise it only takes the
  // registration back and sends no Close to the module.
  ~Made() {
    if (descriptor_ != nullptr) callback_registry::remove(descriptor_, channel_);
  }
  // A copy would hold the same descriptor, and both destructors would remove its registration.
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

  // The cast is unchecked: the caller names the type that fits the kind passed to the constructor,
  // DspDescriptor for 1 and GuiDescriptor for 2. After close() the result is null.
  template <class Descriptor>
  Descriptor* as() const noexcept {
    return static_cast<Descriptor*>(descriptor_);
  }

  // Sends Close while the descriptor is still registered, so that host calls the module makes
  // while closing are still answered. The registration and the pointer are cleared before the
  // answer is judged: if the answer is not 1, the exception leaves nothing for the destructor to
  // remove a second time.
  template <class Descriptor>
  void close(std::int32_t closeOpcode, const char* side) {
    auto* d = as<Descriptor>();
    const vorlanx::HostResult answer = d->dispatcherEntry(d, closeOpcode, 0, 0, nullptr, 0.0f);
    callback_registry::remove(descriptor_, channel_);
    descriptor_ = nullptr;
    require(answer == 1, std::string("dispatcher opcode 1 (Close) of the ") + side +
                             " instance answered " + std::to_string(answer) + ", not 1");
  }

 private:
  void* descriptor_ = nullptr;
  const HostChannel* channel_;
};

// Stops at the first word that differs, so the failure names that word alone. The reserved pointer
// is compared as an address and never followed.
void checkDspWords(const vorlanx::DspDescriptor& d, const void* reserved, const char* which) {
  const std::string where = std::string("the ") + which + " DSP descriptor's ";
  require(d.magic == vorlanx::DspDescriptor::Magic,
          where + "magic word is " + hex(d.magic) + ", not 0x10004268");
  require(d.word4 == 1, where + "word at offset 4 is " + std::to_string(d.word4) + ", not 1");
  require(d.hostReserved == reserved,
          where + "word at offset 8 is " + describeAddress(d.hostReserved) +
              ", not the host's reserved pointer " + describeAddress(reserved));
  require(d.object != nullptr, where + "object word is null");
  require(d.reserved16 == 0,
          where + "reserved word at offset 16 is " + std::to_string(d.reserved16) + ", not 0");
  require(d.dispatcherEntry != nullptr, where + "dispatcher entry is null");
  require(d.currentProcess != nullptr, where + "routine word is null");
  require(d.eventEntry != nullptr, where + "event entry is null");
  // The offset in the message comes from the index: i = 3 is reported as offset 44.
  for (int i = 0; i < 4; ++i) {
    require(d.reserved32[i] == 0, where + "reserved word at offset " + std::to_string(32 + 4 * i) +
                                      " is " + std::to_string(d.reserved32[i]) + ", not 0");
  }
}

// The same kind of test for the GUI layout, where the host's reserved pointer stands at offset 12,
// behind the dispatcher entry, and the five reserved words run from offset 20 to 36.
void checkGuiWords(const vorlanx::GuiDescriptor& d, const void* reserved, const char* which) {
  const std::string where = std::string("the ") + which + " GUI descriptor's ";
  require(d.magic == vorlanx::GuiDescriptor::Magic,
          where + "magic word is " + hex(d.magic) + ", not 0x5345504D");
  require(d.word4 == 1, where + "word at offset 4 is " + std::to_string(d.word4) + ", not 1");
  require(d.dispatcherEntry != nullptr, where + "dispatcher entry is null");
  require(d.hostReserved == reserved,
          where + "word at offset 12 is " + describeAddress(d.hostReserved) +
              ", not the host's reserved pointer " + describeAddress(reserved));
  require(d.object != nullptr, where + "object word is null");
  for (int i = 0; i < 5; ++i) {
    require(d.reserved20[i] == 0, where + "reserved word at offset " + std::to_string(20 + 4 * i) +
                                      " is " + std::to_string(d.reserved20[i]) + ", not 0");
  }
}

}  // namespace

void runDescriptorsCheck(CheckContext& context) {
  const auto module = context.module();
  const std::int32_t number = context.moduleNumber();
  // Declared before the instances and so destroyed after them, because each Made keeps its address
  // for the registration.
  ZeroAnswers channel;
  // Only the addresses of these two matter. As they differ, a module that stores the first pointer
  // again in the second instance fails the test of the reserved word.
  int reservedA = 0;
  int reservedB = 0;

  Made madeDspA(*module, number, 1, &reservedA, channel);
  auto* dspA = madeDspA.as<vorlanx::DspDescriptor>();
  checkDspWords(*dspA, &reservedA, "first");
  Made madeDspB(*module, number, 1, &reservedB, channel);
  auto* dspB = madeDspB.as<vorlanx::DspDescriptor>();
  checkDspWords(*dspB, &reservedB, "second");
  // Compared while both instances are alive, since memory freed by a close could rightly be used
  // again for the next instance. Comparing the object words as well catches two descriptors that
  // share one object.
  require(dspA != dspB && dspA->object != dspB->object,
          "two makeModule(" + std::to_string(number) + ", 1) calls answered the same DSP instance");
  // The instances have been neither opened nor run here, so the process record is compared with
  // the descriptor as makeModule left it.
  for (vorlanx::DspDescriptor* d : {dspA, dspB}) {
    const vorlanx::HostResult answer =
        d->dispatcherEntry(d, vorlanx::DspOpcode::GetProcessRecord, 0, 0, nullptr, 0.0f);
    requireProcessRecordMatches(*d, answer, "a new DSP instance");
  }
  madeDspA.close<vorlanx::DspDescriptor>(vorlanx::DspOpcode::Close, "DSP");
  madeDspB.close<vorlanx::DspDescriptor>(vorlanx::DspOpcode::Close, "DSP");

  // Returns early because making a GUI instance would fail the check for a module that has no GUI
  // side. The DSP instances are closed by now, so the ones sides() may make on its first use do
  // not overlap with them.
  if (!context.sides().gui) {
    context.note(
        "two DSP instances: every descriptor word as documented, each closes with 1; no GUI side");
    return;
  }
  Made madeGuiA(*module, number, 2, &reservedA, channel);
  auto* guiA = madeGuiA.as<vorlanx::GuiDescriptor>();
  checkGuiWords(*guiA, &reservedA, "first");
  Made madeGuiB(*module, number, 2, &reservedB, channel);
  auto* guiB = madeGuiB.as<vorlanx::GuiDescriptor>();
  checkGuiWords(*guiB, &reservedB, "second");
  require(guiA != guiB && guiA->object != guiB->object,
          "two makeModule(" + std::to_string(number) + ", 2) calls answered the same GUI instance");
  madeGuiA.close<vorlanx::GuiDescriptor>(vorlanx::GuiOpcode::Close, "GUI");
  madeGuiB.close<vorlanx::GuiDescriptor>(vorlanx::GuiOpcode::Close, "GUI");

  context.note(
      "two DSP and two GUI instances: every descriptor word as documented, each closes with 1");
}

}  // namespace vxhost::check
