// Opcodes outside a dispatcher's table, negative ones included, are requests the module does not
// know: it answers 0, writes nothing through the pointer, and leaves its descriptor as it was.
// They are sent to running instances, which must go on running afterwards.

#include <cstring>
#include <limits>
#include <vector>

#include "vxhost/check/audit/guarded_record.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
#include "vxhost/check/checks/module_driver.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"

namespace vxhost::check {

namespace {

constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();

struct Scratch {
  unsigned char bytes[64];
};

// Builds the opcodes to send in three groups: each value from lastKnown + 1 up to 40, a fixed set
// of edge values, and 64 random ones. With lastKnown 13 that is 27 + 21 + 64 = 112 opcodes, with
// 12 it is 113. The fixed set holds outside the table only while lastKnown stays below 63.
std::vector<std::int32_t> unknownOpcodes(Random& random, std::int32_t lastKnown) {
  std::vector<std::int32_t> opcodes;
  for (std::int32_t op = lastKnown + 1; op <= 40; ++op) opcodes.push_back(op);
  for (const std::int32_t op : {63,     64, 100, 127, 128, 255, 256,  1000, 4096,   65535, 65536,
                                IntMax, -1, -2,  -3,  -13, -14, -100, -256, -65536, IntMin}) {
    opcodes.push_back(op);
  }
  // n advances only when a draw is kept, so a draw that lands inside 0..lastKnown is replaced, not
  // lost from the 64. Negative draws are kept, and repeats are possible.
  for (int n = 0; n < 64;) {
    const auto op = static_cast<std::int32_t>(random.bits32());
    if (op >= 0 && op <= lastKnown) continue;
    opcodes.push_back(op);
    ++n;
  }
  return opcodes;
}

// Descriptor has to be named by the caller because it sizes the snapshot; Instance is deduced.
// Returns how many opcodes were sent, for the note. The first failing opcode ends the check, since
// require and CheckFailure leave the loop.
template <class Descriptor, class Instance>
std::size_t sendUnknown(Random& random, Instance& instance, const char* side,
                        std::int32_t lastKnown) {
  bool withPointer = false;
  const std::vector<std::int32_t> opcodes = unknownOpcodes(random, lastKnown);
  for (const std::int32_t opcode : opcodes) {
    GuardedRecord<Scratch> scratch;
    unsigned char before[sizeof(Descriptor)];
    // Taken anew for each opcode, so a changed byte is blamed on the opcode just sent.
    std::memcpy(before, instance.descriptor(), sizeof before);
    const auto index = static_cast<std::int32_t>(random.bits32());
    const auto value = static_cast<std::int32_t>(random.bits32());
    const auto option = static_cast<float>(random.unit() * 2000.0 - 1000.0);
    // Alternates between the scratch record, which the first opcode gets, and null, so both forms
    // of request are tried.
    withPointer = !withPointer;
    const vorlanx::HostResult answer =
        instance.dispatch(opcode, index, value, withPointer ? scratch.record() : nullptr, option);
    const std::string what = std::string(side) + " dispatcher opcode " + std::to_string(opcode);
    require(answer == 0, what + " answered " + std::to_string(answer) + ", not 0");
    if (const auto at = scratch.firstChanged(); at >= 0) {
      throw CheckFailure(what + " wrote into the memory its pointer named (byte " +
                         std::to_string(at) + ")");
    }
    for (std::size_t i = 0; i < sizeof before; ++i) {
      const auto* now = reinterpret_cast<const unsigned char*>(instance.descriptor());
      require(now[i] == before[i],
              what + " changed byte " + std::to_string(i) + " of the descriptor");
    }
  }
  return opcodes.size();
}

}  // namespace

void runUnknownOpcodesCheck(CheckContext& context) {
  const auto module = context.module();
  const PinLayout layout = readLayout(module, context.moduleNumber());
  BoundaryAudit audit;
  if (!context.sides().dspPins) {
    // Nothing for a patch to play: the GUI side alone, initialised as a host does.
    context.requireGuiSide();
    std::size_t gui = 0;
    try {
      GuiInstance instance(module, context.moduleNumber());
      // Attached before definePins, so that the audit also watches the calls that set the instance
      // up.
      instance.setObserver(&audit);
      instance.definePins(layout);
      instance.initialise(false);
      gui = sendUnknown<vorlanx::GuiDescriptor>(context.random(), instance, "GUI", 12);
    } catch (const HostError& e) {
      throw CheckFailure(e.what());
    }
    audit.requireClean("unknown opcodes");
    context.note(std::to_string(gui) +
                 " GUI opcodes outside the table, sent to an initialised instance, each "
                 "answered 0; no DSP pins");
    return;
  }
  Rig::Settings settings = rigSettings(context);
  // The 4096 samples of the first run make 16 times this block size, the 8192 of the last run 32
  // times.
  settings.blockSize = 256;
  Rig rig(module, layout, audit, context.random(), settings);
  rig.run(4096, "before the unknown opcodes");

  const std::size_t dsp =
      sendUnknown<vorlanx::DspDescriptor>(context.random(), rig.patch().dsp(), "DSP", 13);
  const std::size_t gui =
      rig.patch().hasGui()
          ? sendUnknown<vorlanx::GuiDescriptor>(context.random(), rig.patch().gui(), "GUI", 12)
          : 0;
  // Asked before the next run, which fails on audit findings too: a finding caused by the opcodes
  // is then reported under their name and not as one from the run after them.
  audit.requireClean("unknown opcodes");
  rig.run(8192, "after the unknown opcodes");
  context.note(std::to_string(dsp) + " DSP" +
               (rig.patch().hasGui() ? " and " + std::to_string(gui) + " GUI" : "") +
               " opcodes outside the tables, sent to running instances, each answered 0" +
               (rig.patch().hasGui() ? "" : "; no GUI side"));
}

}  // namespace vxhost::check
