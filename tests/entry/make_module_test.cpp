// Creating instances: which module numbers and kinds make what, and that every call makes a new,
// independent instance.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "dsp/dsp_descriptor.h"
#include "dsp/dsp_module_base.h"
#include "entry/exports.h"
#include "gui/gui_descriptor.h"
#include "gui/gui_module_base.h"
#include "host/host_opcodes.h"
#include "recording_host.h"
#include "sampler/threshold_sampler.h"
#include "sampler/threshold_sampler_gui.h"

namespace vorlanx {
namespace {

void* const reserved = reinterpret_cast<void*>(std::uintptr_t{0x1234});

HostResult closeDsp(void* descriptor) {
  auto* d = static_cast<DspDescriptor*>(descriptor);
  return d->dispatcherEntry(d, 1, 0, 0, nullptr, 0.0f);
}

HostResult closeGui(void* descriptor) {
  auto* d = static_cast<GuiDescriptor*>(descriptor);
  return d->dispatcherEntry(d, 1, 0, 0, nullptr, 0.0f);
}

TEST(MakeModule, Kind1MakesTheSamplersDspSide) {
  test::RecordingHost host;
  void* made = makeModule(0, 1, &test::RecordingHost::callback, reserved);
  ASSERT_NE(made, nullptr);
  const auto* d = static_cast<const DspDescriptor*>(made);
  EXPECT_EQ(d->magic, 0x10004268u);
  EXPECT_EQ(d->hostReserved, reserved);
  auto* instance = static_cast<DspModuleBase*>(d->object);
  EXPECT_NE(dynamic_cast<ThresholdSampler*>(instance), nullptr);
  EXPECT_EQ(instance->descriptor(), made);
  EXPECT_TRUE(host.calls().empty());  // the host callback is stored, not called
  EXPECT_EQ(closeDsp(made), 1);
}

TEST(MakeModule, Kind2MakesTheSamplersGuiSide) {
  test::RecordingHost host;
  void* made = makeModule(0, 2, &test::RecordingHost::callback, reserved);
  ASSERT_NE(made, nullptr);
  const auto* d = static_cast<const GuiDescriptor*>(made);
  EXPECT_EQ(d->magic, 0x5345504Du);
  EXPECT_EQ(d->hostReserved, reserved);
  auto* instance = static_cast<GuiModuleBase*>(d->object);
  EXPECT_NE(dynamic_cast<ThresholdSamplerGui*>(instance), nullptr);
  EXPECT_EQ(instance->descriptor(), made);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(closeGui(made), 1);
}

// Run natively under LeakSanitizer, which reports any instance made and lost here.
TEST(MakeModule, OtherNumbersAndKindsMakeNothing) {
  test::RecordingHost host;
  struct Case {
    std::int32_t module, kind;
  };
  for (const Case c : {Case{1, 1}, Case{1, 2}, Case{-1, 1}, Case{INT_MIN, 2}, Case{0, 0},
                       Case{0, 3}, Case{0, -1}, Case{0, INT_MAX}}) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " kind " << c.kind);
    EXPECT_EQ(makeModule(c.module, c.kind, &test::RecordingHost::callback, reserved), nullptr);
  }
  EXPECT_TRUE(host.calls().empty());
}

TEST(MakeModule, EveryCallMakesANewInstance) {
  test::RecordingHost host;
  for (std::int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    void* first = makeModule(0, kind, &test::RecordingHost::callback, reserved);
    void* second = makeModule(0, kind, &test::RecordingHost::callback, reserved);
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
  test::RecordingHost host;
  host.answer(DspHostOpcode::SampleClock, 321);
  void* made = makeModule(0, 1, &test::RecordingHost::callback, nullptr);
  ASSERT_NE(made, nullptr);
  auto* instance = static_cast<DspModuleBase*>(static_cast<DspDescriptor*>(made)->object);
  EXPECT_EQ(instance->sampleClock(), 321);
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(host.calls()[0].descriptor, made);
  EXPECT_EQ(closeDsp(made), 1);
}

}  // namespace
}  // namespace vorlanx
