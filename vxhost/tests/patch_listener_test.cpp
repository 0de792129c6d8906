// What a patch tells its listeners: every event once, in the order it happened, however the run
// is cut into pieces, to each listener from its adding until its removal; the patch itself keeps
// no history of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "run_recorder.h"
#include "test_module.h"
#include "vxhost/lib/patch_listener.h"
#include "vxhost/signal/signal.h"

namespace vxhost::test {
namespace {

// Streaming, then constant (the module settles and sleeps), then woken by a property change.
Signal streamThenConstant() {
  return Signal({Segment::sine(5.0, 3.0, 0.0, Duration{0.5, false}), Segment::constant(1.0)},
                44100.0);
}

// Everything a recorder heard, in the order it heard it, as comparable values.
using Told =
    std::vector<std::tuple<char, std::int64_t, std::int32_t, std::int32_t, std::uint32_t, bool>>;

class TellingRecorder final : public PatchListener {
 public:
  Told told;
  std::size_t sleeps = 0;
  std::size_t wakes = 0;
  void stateChanged(const HostStateChange& c) override {
    told.emplace_back('s', c.clock, c.row, c.state, c.value.bits, c.wokeInstance);
    wakes += c.wokeInstance ? 1 : 0;
  }
  void pinReported(const PinReport& r) override {
    told.emplace_back('r', r.clock, r.row, r.state, r.value.bits, false);
  }
  void guiWritten(const GuiWrite& w) override {
    told.emplace_back('g', w.clock, w.row, 0, w.bits, w.isText);
  }
  void sleepRequested(std::int64_t from) override {
    told.emplace_back('z', from, 0, 0, 0u, false);
    ++sleeps;
  }
};

constexpr std::int64_t RunLength = 50000;

// Runs RunLength samples in pieces of so many whole blocks each (a piece that ends inside a block
// would make the host's blocks other ones), the rest of the run in one last piece.
Told runInPieces(std::int32_t block, const std::vector<std::int64_t>& blocksPerPiece,
                 const Signal& signal) {
  PatchSettings settings;
  settings.blockSize = block;
  Patch patch(module(), settings);
  TellingRecorder recorder;
  patch.addListener(&recorder);
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  setAt(patch, 40000, "Threshold (TH)", "2");
  for (const std::int64_t blocks : blocksPerPiece) patch.run(blocks * block);
  patch.run(RunLength - patch.clock());
  EXPECT_GT(recorder.sleeps, 0u);
  EXPECT_GT(recorder.wakes, 0u);
  EXPECT_TRUE(patch.gui().writes().empty()) << "the patch keeps the GUI writes it passes on";
  patch.removeListener(&recorder);
  return recorder.told;
}

TEST(PatchListener, ARunCutIntoPiecesTellsWhatAnUnbrokenRunTells) {
  const Signal signal = streamThenConstant();
  for (const std::int32_t block : {1, 64, 512}) {
    SCOPED_TRACE("block size " + std::to_string(block));
    const Told unbroken = runInPieces(block, {}, signal);
    ASSERT_FALSE(unbroken.empty());
    EXPECT_EQ(runInPieces(block, {1, 1, 2, 7, 1, 33}, signal), unbroken);
    // Block by block for half the run.
    const auto halfRunBlocks = static_cast<std::size_t>(RunLength / block / 2);
    const std::vector<std::int64_t> blockByBlock(halfRunBlocks, 1);
    EXPECT_EQ(runInPieces(block, blockByBlock, signal), unbroken);
  }
}

TEST(PatchListener, EachListenerHearsFromItsAddingUntilItsRemoval) {
  const Signal signal = streamThenConstant();
  Patch patch(module());
  patch.connectInput(rowOf(patch, "Volts"), &signal);
  TellingRecorder early;
  TellingRecorder late;
  patch.addListener(&early);
  patch.run(10000);
  const std::size_t beforeLate = early.told.size();
  patch.addListener(&late);
  patch.run(10000);
  patch.removeListener(&early);
  patch.run(10000);
  ASSERT_GT(beforeLate, 0u);
  ASSERT_GT(late.told.size(), 0u);
  // Told while both listened: the same events to each, once.
  const Told both(early.told.begin() + static_cast<std::ptrdiff_t>(beforeLate), early.told.end());
  ASSERT_LE(both.size(), late.told.size());
  EXPECT_EQ(both,
            Told(late.told.begin(), late.told.begin() + static_cast<std::ptrdiff_t>(both.size())));
  EXPECT_GT(late.told.size(), both.size())
      << "the late listener heard nothing after the early one left";
  patch.removeListener(&late);
}

}  // namespace
}  // namespace vxhost::test
