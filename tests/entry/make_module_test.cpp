// Creating instances: which module numbers and kinds make what, and that every call makes a new,
// independent instance.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "dsp/dsp_module_base.h"
#include "entry/exports.h"
#include "gui/gui_module_base.h"
#include "hosted_instance.h"
#include "sampler/threshold_sampler.h"
#include "sampler/threshold_sampler_gui.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/gui_descriptor.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

// Calls makeModule directly and follows what it returns: a descriptor address, whose object field
// leads to the instance, whose own descriptor() must lead back. The count of unknown-descriptor
// calls is read before and after a creation, so a host call made too early shows as a difference.
// The instances made here are ended with opcode 1, either through closeDsp and closeGui or through
// the host that the last test sets up itself. The reserved pointer is compared and never followed,
// so its target need not exist.
void* const reserved = reinterpret_cast<void*>(std::uintptr_t{0x1234});

// Closed by the host library, which adopts the instance for it.
HostResult closeDsp(void* descriptor) {
  test::HostedDsp host{static_cast<DspDescriptor*>(descriptor)};
  // Opcode 1 ends the instance, so neither the descriptor nor its object may be used after this
  // returns.
  return host.dsp.dispatch(1);
}

HostResult closeGui(void* descriptor) {
  test::HostedGui host{static_cast<GuiDescriptor*>(descriptor)};
  return host.gui.dispatch(1);
}

// The instances here are known to no host until one adopts them, so a host call made meanwhile
// counts as one naming an unknown descriptor.
std::uint64_t unknownCalls() { return vxhost::callback_registry::unknownDescriptorCalls(); }

TEST(MakeModule, Kind1MakesTheSamplersDspSide) {
  const std::uint64_t unknownBefore = unknownCalls();
  void* made = makeModule(0, 1, test::hostCallback(), reserved);
  ASSERT_NE(made, nullptr);
  const auto* d = static_cast<const DspDescriptor*>(made);
  EXPECT_EQ(d->magic, 0x10004268u);
  EXPECT_EQ(d->hostReserved, reserved);
  // dynamic_cast cannot start from a void*, so the object goes to its base class first and the
  // concrete type is tested from there.
  auto* instance = static_cast<DspModuleBase*>(d->object);
  EXPECT_NE(dynamic_cast<ThresholdSampler*>(instance), nullptr);
  EXPECT_EQ(instance->descriptor(), made);
  EXPECT_EQ(unknownCalls(), unknownBefore);  // the host callback is stored, not called
  EXPECT_EQ(closeDsp(made), 1);
}

TEST(MakeModule, Kind2MakesTheSamplersGuiSide) {
  const std::uint64_t unknownBefore = unknownCalls();
  void* made = makeModule(0, 2, test::hostCallback(), reserved);
  ASSERT_NE(made, nullptr);
  const auto* d = static_cast<const GuiDescriptor*>(made);
  EXPECT_EQ(d->magic, 0x5345504Du);
  EXPECT_EQ(d->hostReserved, reserved);
  auto* instance = static_cast<GuiModuleBase*>(d->object);
  EXPECT_NE(dynamic_cast<ThresholdSamplerGui*>(instance), nullptr);
  EXPECT_EQ(instance->descriptor(), made);
  EXPECT_EQ(unknownCalls(), unknownBefore);
  EXPECT_EQ(closeGui(made), 1);
}

// Run natively under LeakSanitizer, which reports any instance made and lost here.
TEST(MakeModule, OtherNumbersAndKindsMakeNothing) {
  const std::uint64_t unknownBefore = unknownCalls();
  struct Case {
    std::int32_t module, kind;
  };
  // The first four cases pair a wrong module number with a valid kind, and the last four pair
  // module 0 with a kind other than 1 or 2, so each refusal has a single cause.
  for (const Case c : {Case{1, 1}, Case{1, 2}, Case{-1, 1}, Case{INT_MIN, 2}, Case{0, 0},
                       Case{0, 3}, Case{0, -1}, Case{0, INT_MAX}}) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " kind " << c.kind);
    EXPECT_EQ(makeModule(c.module, c.kind, test::hostCallback(), reserved), nullptr);
  }
  EXPECT_EQ(unknownCalls(), unknownBefore);
}

TEST(MakeModule, EveryCallMakesANewInstance) {
  for (std::int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    void* first = makeModule(0, kind, test::hostCallback(), reserved);
    // The second instance is made while the first is still open. Were the first closed before, the
    // allocator could reuse its address and the comparison below would prove nothing.
    void* second = makeModule(0, kind, test::hostCallback(), reserved);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    if (kind == 1) {
      EXPECT_NE(static_cast<DspDescriptor*>(first)->object,
                static_cast<DspDescriptor*>(second)->object);
      EXPECT_EQ(closeDsp(first), 1);
      EXPECT_EQ(closeDsp(second), 1);
    } else {
      EXPECT_NE(static_cast<GuiDescriptor*>(first)->object,
                static_cast<GuiDescriptor*>(second)->object);
      EXPECT_EQ(closeGui(first), 1);
      EXPECT_EQ(closeGui(second), 1);
    }
  }
}

TEST(MakeModule, TheCallbackIsStoredAndUsedByTheInstance) {
  void* made = makeModule(0, 1, test::hostCallback(), nullptr);
  ASSERT_NE(made, nullptr);
  test::HostedDsp host{static_cast<DspDescriptor*>(made), vxhost::Ownership::Host};
  // The host's clock is set before the instance reads it, so 321 can reach sampleClock() through
  // the stored callback.
  host.dsp.setClock(321);
  auto* instance = static_cast<DspModuleBase*>(static_cast<DspDescriptor*>(made)->object);
  EXPECT_EQ(instance->sampleClock(), 321);
  // The calls are copied before opcode 1 is sent, so the expected count of one covers the clock
  // read alone.
  const auto calls = host.log.hostCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].descriptor, made);
  EXPECT_EQ(calls[0].opcode, DspHostOpcode::SampleClock);
  EXPECT_EQ(host.dsp.dispatch(1), 1);
}

}  // namespace
}  // namespace vorlanx
