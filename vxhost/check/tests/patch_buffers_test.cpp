// The buffers the checks' host gives a module's audio pins: every audio pin, output as well as
// input, finds the address of a buffer of the block's size in its bound variable before every
// block, and the surplus pins of an auto-duplicated audio input have theirs through host opcode 7.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "check_test_support.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/patch.h"
#include "vxhost/signal/signal.h"

namespace vxhost::check::test {
namespace {

// At every process call, the address each audio pin's bound variable holds; and host opcode 7's
// answers.
class BufferWatch final : public CallObserver {
 public:
  void callBegan(const BoundaryCall& call) noexcept override {
    if (call.kind != CallKind::Process || patch == nullptr) return;
    ++blocks;
    for (const PinInfo& pin : patch->pins().pins()) {
      if (!pin.onDspSide() || pin.dataType != vorlanx::PinDataType::AudioStream) continue;
      float* bound = nullptr;
      std::memcpy(&bound, pin.variable, sizeof bound);
      if (bound == nullptr || bound != patch->dsp().streamBuffer(pin.dspIndex)) ++unbound;
    }
  }
  void callEnded(const BoundaryCall& call) noexcept override {
    if (call.kind == CallKind::HostCall && call.side == Side::Dsp &&
        call.opcode == vorlanx::DspHostOpcode::PinBuffer) {
      bufferAnswers.push_back({call.index, call.result});
    }
  }

  Patch* patch = nullptr;
  int blocks = 0;
  int unbound = 0;
  std::vector<std::pair<std::int32_t, vorlanx::HostResult>> bufferAnswers;
};

TEST(PatchBuffers, EveryAudioPinFindsItsBufferInItsVariableBeforeEveryBlock) {
  const Signal input({Segment::constant(1.5)}, 44100.0);
  for (const std::int32_t blockSize : {1, 64, 500}) {
    BufferWatch watch;
    PatchSettings settings;
    settings.blockSize = blockSize;
    settings.observer = &watch;
    Patch patch(ModuleLibrary::load(gainModule()), settings);
    watch.patch = &patch;
    patch.connectInput(patch.pins().findByName("In")->row, &input);
    patch.setProperty(patch.pins().findByName("Gain")->row, PinValue::ofFloat(2.0f));
    patch.run(4 * blockSize);
    EXPECT_GE(watch.blocks, 4) << "blocks of " << blockSize;
    EXPECT_EQ(watch.unbound, 0) << "blocks of " << blockSize;
    // What the module wrote through its output's variable is the output's buffer: twice the input.
    const float* in = patch.dsp().streamBuffer(patch.pins().findByName("In")->dspIndex);
    const float* out = patch.dsp().streamBuffer(patch.pins().findByName("Out")->dspIndex);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in[0], 0.0f);
    for (std::int32_t i = 0; i < blockSize; ++i) {
      ASSERT_EQ(out[i], 2.0f * in[i]) << "sample " << i << " of " << blockSize;
    }
  }
}

TEST(PatchBuffers, SurplusPinsOfAnAutoDuplicatedAudioInputHaveBuffersThroughOpcode7) {
  const Signal input({Segment::constant(1.0)}, 44100.0);
  const auto module = ModuleLibrary::load(manyPinsModule());
  for (const std::int32_t surplus : {0, 1, 3}) {
    BufferWatch watch;
    PatchSettings settings;
    settings.blockSize = 32;
    settings.observer = &watch;
    Patch probe(module, settings);
    const std::int32_t tablePins = probe.pins().dspPinCount();
    settings.dspPinCount = tablePins + surplus;
    Patch patch(module, settings);
    watch.patch = &patch;
    for (const PinInfo& pin : patch.pins().pins()) {
      if (pin.isStreamInput()) patch.connectInput(pin.row, &input);
    }
    patch.run(128);
    EXPECT_EQ(watch.unbound, 0);
    int surplusAsked = 0;
    for (const auto& [index, answer] : watch.bufferAnswers) {
      EXPECT_GE(index, tablePins);
      EXPECT_LT(index, tablePins + surplus);
      EXPECT_NE(answer, 0) << "DSP pin " << index << " of " << tablePins + surplus
                           << " has no buffer";
      ++surplusAsked;
    }
    EXPECT_EQ(surplusAsked > 0, surplus > 0) << surplus << " surplus pins";
    // The eight table inputs alike and the surplus ones silent: "Sum (all)" is eight times one.
    const float* sum = patch.dsp().streamBuffer(patch.pins().findByName("Sum (all)")->dspIndex);
    const float* first = patch.dsp().streamBuffer(patch.pins().findByName("In 1")->dspIndex);
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(first[0], 0.0f);
    EXPECT_FLOAT_EQ(sum[0], 8.0f * first[0]);
    EXPECT_EQ(patch.dsp().streamBuffer(tablePins + surplus), nullptr);
  }
}

}  // namespace
}  // namespace vxhost::check::test
