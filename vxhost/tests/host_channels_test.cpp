// The host's answers on both channels, asked the way a module asks: through the callback, with
// an instance's descriptor first.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

#include "run_recorder.h"
#include "test_module.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/quiet_channel.h"
#include "vxhost/lib/sample_clock.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

using vorlanx::DspHostOpcode;
using vorlanx::GuiHostOpcode;
using vorlanx::HostResult;

// Asks the host as a module would, with the real descriptors of a patch that has already been
// built. The order of the members matters: the patch is given the signal's address and the
// recorder is built on the patch, so signal comes first and recorded last, and they are destroyed
// in reverse.
class HostChannels : public ::testing::Test {
 protected:
  HostChannels() : patch(module(), settings()) {
    patch.connectInput(rowOf(patch, "Volts"), &signal);
  }
  // Static because it is called while the fixture's members are still being built.
  static PatchSettings settings() {
    PatchSettings s;
    s.blockSize = 100;
    return s;
  }
  // The descriptor is handed out as const while the callback takes a plain pointer, hence the
  // cast.
  HostResult dsp(std::int32_t opcode, std::int32_t index = 0, void* pointer = nullptr) {
    return callback_registry::callback()(const_cast<vorlanx::DspDescriptor*>(
                                             patch.dsp().descriptor()),
                                         opcode, index, 0, pointer, 0.0f);
  }
  // The option carries the value for Float pins; the other requests leave it at zero.
  HostResult gui(std::int32_t opcode, std::int32_t index, std::int32_t value = 0,
                 void* pointer = nullptr, float option = 0.0f) {
    return callback_registry::callback()(const_cast<vorlanx::GuiDescriptor*>(
                                             patch.gui().descriptor()),
                                         opcode, index, value, pointer, option);
  }

  Signal signal{{Segment::sine(5.0, 3.0, 0.0)}, 44100.0};
  Patch patch;
  RunRecorder recorded{patch};
};

TEST_F(HostChannels, DspChannelServesClockPinsBuffersAndCount) {
  patch.run(1050);  // blocks of 100, the last one cut short by the run's end: [1000, 1050)
  // The DSP channel numbers pins by their dspIndex, whereas the GUI requests below take the table
  // row itself.
  const std::int32_t volts = patch.pins().row(rowOf(patch, "Volts"))->dspIndex;
  EXPECT_EQ(dsp(DspHostOpcode::SampleClock), 1050);
  EXPECT_EQ(dsp(DspHostOpcode::PinCount), 8);
  EXPECT_EQ(dsp(DspHostOpcode::PinBuffer, volts),
            reinterpret_cast<HostResult>(patch.dsp().streamBuffer(volts)));
  // Without this, a null buffer on both sides would satisfy the comparison above.
  EXPECT_NE(dsp(DspHostOpcode::PinBuffer, volts), 0);
  EXPECT_EQ(dsp(DspHostOpcode::PinBuffer, 0), 0);  // not an AudioStream pin
  // This is the start of the latest block, not the current clock of 1050.
  EXPECT_EQ(dsp(DspHostOpcode::BufferStartClock, volts), 1000);
  // The address is in the bound variable too, as before every block.
  float* bound = nullptr;
  // Copying the bytes reads the address out of the variable without casting it to a pointer to
  // float*.
  std::memcpy(&bound, patch.pins().row(rowOf(patch, "Volts"))->variable, sizeof bound);
  EXPECT_EQ(bound, patch.dsp().streamBuffer(volts));
  // The buffer holds the block's samples from its first one.
  float expected[50];
  // Rendered afresh from the same signal and compared byte for byte, so no rounding difference is
  // tolerated.
  signal.render(1000, expected, 50);
  EXPECT_EQ(std::memcmp(bound, expected, sizeof expected), 0);
}

TEST_F(HostChannels, QueuedEventsAreCopiedAndThoseInThePastAreDueAtOnce) {
  patch.run(500);
  // Removes the events the run left behind, so that the count below covers only the ones queued
  // here.
  patch.dsp().queue().clear();
  vorlanx::HostEvent later{600, 2, 7, 8, nullptr, nullptr};
  vorlanx::HostEvent past{100, 2, 9, 10, nullptr, nullptr};
  EXPECT_EQ(dsp(DspHostOpcode::QueueEvent, 0, &later), 1);
  EXPECT_EQ(dsp(DspHostOpcode::QueueEvent, 0, &past), 1);
  later.int1 = -1;  // the host holds its own copy
  // A null event is answered with 0 and adds nothing: the queue still holds two.
  EXPECT_EQ(dsp(DspHostOpcode::QueueEvent, 0, nullptr), 0);
  const auto held = patch.dsp().queue().snapshot();
  ASSERT_EQ(held.size(), 2u);
  // The past event asked for clock 100 but the patch is at 500, so it is due at 500 and comes
  // before the one at 600. Its own time field still says 100.
  EXPECT_EQ(held[0].due, 500);
  EXPECT_EQ(held[0].event.int1, 9);
  EXPECT_EQ(held[0].event.time, 100);
  EXPECT_EQ(held[1].due, 600);
  EXPECT_EQ(held[1].event.int1, 7);
}

TEST_F(HostChannels, UnknownOpcodesAnswerZeroOnBothChannels) {
  patch.run(100);
  for (std::int32_t opcode : {1, 2, 4, 5, 9, 11, 13, 15, 20, 23, 100, -1}) {
    EXPECT_EQ(dsp(opcode, 1), 0) << "dsp opcode " << opcode;
  }
  for (std::int32_t opcode : {0, 1, 5, 8, 16, 18, 19, 20, -3}) {
    EXPECT_EQ(gui(opcode, 3, 1), 0) << "gui opcode " << opcode;
  }
}

TEST_F(HostChannels, GuiValuesAndTextsArePerRowAndWritesAreRecorded) {
  patch.run(200);
  // Drops the writes made during the run, so that indexes 0 and 1 below are this test's own.
  recorded.guiWrites.clear();
  const std::int32_t threshold = rowOf(patch, "Threshold (TH)");
  const std::int32_t boolRow = rowOf(patch, "Bool");

  EXPECT_EQ(gui(GuiHostOpcode::SetValue, boolRow, 7), 1);
  // The starting pattern differs from the expected value in all four bytes, so a GetValue that
  // wrote too little would show.
  std::uint32_t cell = 0xDEADBEEF;
  gui(GuiHostOpcode::GetValue, boolRow, 0, &cell);
  EXPECT_EQ(cell, 7u);
  // A Float pin takes the float option.
  gui(GuiHostOpcode::SetValue, threshold, 5, nullptr, 1.5f);
  // The call above passed both 5 and 1.5. The cell holds the bits of the float, so it must read as
  // 1.5 and the integer is ignored.
  gui(GuiHostOpcode::GetValue, threshold, 0, &cell);
  EXPECT_EQ(std::bit_cast<float>(cell), 1.5f);

  // The two GetValue calls are not recorded, only the writes.
  ASSERT_EQ(recorded.guiWrites.size(), 2u);
  EXPECT_EQ(recorded.guiWrites[0].row, boolRow);
  EXPECT_EQ(recorded.guiWrites[0].bits, 7u);
  EXPECT_EQ(recorded.guiWrites[0].clock, 200);

  char text[] = "hello";
  EXPECT_EQ(gui(GuiHostOpcode::SetText, boolRow, 0, text), 1);
  // Changing the caller's buffer shows that the host kept a copy of the text.
  text[0] = 'j';
  EXPECT_STREQ(reinterpret_cast<const char*>(gui(GuiHostOpcode::GetText, boolRow)), "hello");
  // An unknown row gives an empty string rather than null, so a caller can read the result without
  // a check.
  const auto* none = reinterpret_cast<const char*>(gui(GuiHostOpcode::GetText, 99));
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none, "");

  // Without a buffer the answer is the size needed, terminator included: 5 characters and 1 make
  // 6.
  const HostResult needed = gui(GuiHostOpcode::GetWideText, boolRow);
  EXPECT_EQ(needed, 6);
  // Filled with letters so that a missing terminator can't pass unnoticed.
  char16_t wide[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  gui(GuiHostOpcode::GetWideText, boolRow, 6, wide);
  EXPECT_EQ(std::u16string(wide), u"hello");
  // Room for three units holds two characters and the terminator, so "hello" is cut to "he".
  char16_t small[3] = {u'x', u'x', u'x'};
  gui(GuiHostOpcode::GetWideText, boolRow, 3, small);
  EXPECT_EQ(std::u16string(small), u"he");

  // Rows outside the table change nothing and are recorded as such.
  EXPECT_EQ(gui(GuiHostOpcode::SetValue, 42, 1), 0);
  EXPECT_FALSE(recorded.guiWrites.back().knownRow);
  // For an unknown row the cell is set to 0, not left at its old value of 5.
  cell = 5;
  gui(GuiHostOpcode::GetValue, -1, 0, &cell);
  EXPECT_EQ(cell, 0u);
}

TEST(HostCallback, UnknownDescriptorsAreAnsweredZeroAndCounted) {
  // The counter runs on across tests in the same process, so only its increase is compared.
  const std::uint64_t before = callback_registry::unknownDescriptorCalls();
  int notADescriptor = 0;
  EXPECT_EQ(callback_registry::callback()(&notADescriptor, DspHostOpcode::SampleClock, 0, 0,
                                          nullptr, 0.0f),
            0);
  EXPECT_EQ(callback_registry::callback()(nullptr, DspHostOpcode::PinCount, 0, 0, nullptr, 0.0f),
            0);
  // The null descriptor counts as well as the address that belongs to no instance.
  EXPECT_EQ(callback_registry::unknownDescriptorCalls(), before + 2);
}

TEST(ChosenChannel, AQuietInstanceIsServedByItsChannelAlone) {
  // The channel is declared first because the instance is given its address and must not outlive
  // it.
  QuietChannel channel;
  DspInstance dsp(module(), 0, &channel);
  auto* descriptor = const_cast<vorlanx::DspDescriptor*>(dsp.descriptor());
  EXPECT_EQ(descriptor->hostReserved, &channel);
  dsp.readPinLayout();
  EXPECT_EQ(channel.pinCount, 8);
  // Set directly on the channel, so the answer below can only have come from there.
  channel.clock = 4321;
  const vorlanx::HostCallback quiet = QuietChannel::callback();
  EXPECT_EQ(quiet(descriptor, DspHostOpcode::SampleClock, 0, 0, nullptr, 0.0f), 4321);
  // The registry knows nothing of the instance.
  const std::uint64_t before = callback_registry::unknownDescriptorCalls();
  const vorlanx::HostCallback registered = callback_registry::callback();
  // The same descriptor that the quiet callback serves is answered 0 here and counted as unknown.
  EXPECT_EQ(registered(descriptor, DspHostOpcode::PinCount, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(callback_registry::unknownDescriptorCalls(), before + 1);
  dsp.close();
  EXPECT_TRUE(dsp.closed());
}

// An instance without a dispatcher cannot be closed. Once its driver is gone, a call naming its
// descriptor must find no host rather than the driver's freed state.
TEST(ChosenChannel, AnInstanceThatCannotBeClosedIsNotServedOnceItsDriverIsGone) {
  // The descriptors belong to the test and outlive both drivers, so their addresses can still be
  // passed to the callback after the reset.
  vorlanx::DspDescriptor dspDescriptor{};
  dspDescriptor.magic = vorlanx::DspDescriptor::Magic;
  vorlanx::GuiDescriptor guiDescriptor{};
  guiDescriptor.magic = vorlanx::GuiDescriptor::Magic;
  auto dsp = std::make_unique<DspInstance>(&dspDescriptor, Ownership::Host);
  auto gui = std::make_unique<GuiInstance>(&guiDescriptor, Ownership::Host);
  // close returns without an error here, and closed tells that it had no effect.
  dsp->close();
  gui->close();
  EXPECT_FALSE(dsp->closed());
  EXPECT_FALSE(gui->closed());
  dsp.reset();
  gui.reset();
  const std::uint64_t before = callback_registry::unknownDescriptorCalls();
  const vorlanx::HostCallback host = callback_registry::callback();
  EXPECT_EQ(host(&dspDescriptor, DspHostOpcode::PinCount, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(host(&guiDescriptor, GuiHostOpcode::GetText, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(callback_registry::unknownDescriptorCalls(), before + 2);
}

TEST(HostCallback, SeveralPatchesRunSideBySideIndependently) {
  // Two patches of one module, run in alternation, must each give what it gives alone.
  auto runAlone = [](const char* threshold, const Signal& signal) {
    Patch patch(module());
    RunRecorder recorded(patch);
    set(patch, "Threshold (TH)", threshold);
    set(patch, "Output FALSE if ", "TH or Less");
    patch.connectInput(rowOf(patch, "Volts"), &signal);
    patch.run(44100);
    // The return type is deduced as a value, so the writes are copied out before the recorder and
    // the patch are destroyed.
    return recorded.guiWrites;
  };
  // One signal serves all the patches, since rendering it is const and keeps no position.
  const Signal signal({Segment::sine(5.0, 2.0, 0.0)}, 44100.0);
  const auto aloneA = runAlone("1", signal);
  const auto aloneB = runAlone("-2", signal);

  Patch a(module());
  Patch b(module());
  RunRecorder recordedA(a);
  RunRecorder recordedB(b);
  set(a, "Threshold (TH)", "1");
  set(b, "Threshold (TH)", "-2");
  set(a, "Output FALSE if ", "TH or Less");
  set(b, "Output FALSE if ", "TH or Less");
  a.connectInput(rowOf(a, "Volts"), &signal);
  b.connectInput(rowOf(b, "Volts"), &signal);
  // Ten turns of 4410 samples make the 44100 of the solo runs. State shared between the patches
  // would show as a difference, and so would a dependence on how a run is divided.
  for (std::int64_t done = 0; done < 44100; done += 4410) {
    a.run(4410);
    b.run(4410);
  }
  auto same = [](const std::vector<GuiWrite>& x, const std::vector<GuiWrite>& y) {
    // Equal sizes are needed first, as the loop indexes both lists by the length of x.
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].row != y[i].row || x[i].bits != y[i].bits || x[i].clock != y[i].clock) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(recordedA.guiWrites, aloneA));
  EXPECT_TRUE(same(recordedB.guiWrites, aloneB));
  EXPECT_FALSE(same(aloneA, aloneB));  // the thresholds make a difference
}

}  // namespace
}  // namespace vxhost::test
