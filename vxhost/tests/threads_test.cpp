// The module as a host with many instances runs it: sixteen DSP/GUI pairs, every DSP instance on
// one of four audio threads and every GUI instance on one user-interface thread. Each audio thread
// plays its pairs block by block, applies property changes on its own side, and hands every
// report of the DSP-to-GUI link to the interface thread, which announces it to the pair's GUI
// instance with opcode 7; all threads keep making, opening and closing instances, and ask the
// module for its identity and its pin table. Patch is not used here because it plays both
// instances of a pair on one thread.
//
// The test checks what each side does; under ThreadSanitizer (the tsan preset) it also shows
// that nothing in the module or in the host library is touched by two threads without an order
// between them, which would be reported and fail the run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "test_module.h"
#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/host_event.h"
#include "vorlanx/module_properties.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/module_text.h"
#include "vxhost/lib/sample_clock.h"

namespace vxhost::test {
namespace {

using vorlanx::HostEventType;
using vorlanx::PinState;

constexpr int PairCount = 16;
constexpr int AudioThreadCount = 4;
constexpr std::int32_t BlockSize = 64;
constexpr float SampleRate = 8000.0f;
constexpr int Rounds = 200;  // per pair, on its audio thread
constexpr int BlocksPerRound = 32;
constexpr int RoundsPerDspInstance = 12;       // then the DSP instance is closed and a new one made
constexpr int ValuesPerGuiInstance = 40;       // carried values, then the GUI instance is remade
constexpr std::int64_t StretchSamples = 3000;  // the input alternates streaming and constant

// The rows this test needs, found by name in a pin table.
struct Rows {
  const PinInfo* link;      // DSP end of the DSP-to-GUI link
  std::int32_t guiLinkRow;  // its GUI end
  std::int32_t boolRow;     // the GUI side's output
  const PinInfo* volts;
  std::vector<const PinInfo*> properties;

  explicit Rows(const PinLayout& layout)
      : link(layout.findByName("DSP 2 GUI - Out")),
        guiLinkRow(layout.findByName("DSP 2 GUI - In")->row),
        boolRow(layout.findByName("Bool")->row),
        volts(layout.findByName("Volts")) {
    for (const PinInfo& pin : layout.pins()) {
      if (pin.isProperty() && pin.onDspSide()) properties.push_back(&pin);
    }
  }
};

// What one pair's audio thread hands to the interface thread.
struct Mailbox {
  std::mutex mutex;
  std::vector<PinValue> values;
#if VXHOST_THREADS_TEST_RACE
  void* threshold = nullptr;  // the live DSP instance's threshold variable
#endif
};

struct Counts {
  std::uint64_t blocks = 0;
  std::uint64_t processCalls = 0;
  std::uint64_t eventsDelivered = 0;
  std::uint64_t reports = 0;
  std::uint64_t propertyChanges = 0;
  std::uint64_t instancesMade = 0;
  std::uint64_t identityCalls = 0;
  std::uint64_t pinTableCalls = 0;
  std::uint64_t guiAnnouncements = 0;
  std::uint64_t wrongBool = 0;
  std::uint64_t wrongIdentity = 0;

  void add(const Counts& other) {
    blocks += other.blocks;
    processCalls += other.processCalls;
    eventsDelivered += other.eventsDelivered;
    reports += other.reports;
    propertyChanges += other.propertyChanges;
    instancesMade += other.instancesMade;
    identityCalls += other.identityCalls;
    pinTableCalls += other.pinTableCalls;
    guiAnnouncements += other.guiAnnouncements;
    wrongBool += other.wrongBool;
    wrongIdentity += other.wrongIdentity;
  }
};

// getModuleProperties as a host calls it on any thread: the identity it gives must be the one the
// library read when it loaded.
void askIdentity(Counts& counts) {
  vorlanx::ModuleProperties record{};
  const std::int32_t answer = module()->getModuleProperties()(0, &record);
  ++counts.identityCalls;
  if (answer != 1 || readModuleText(record.moduleName).text != module()->identity().name)
    ++counts.wrongIdentity;
}

// A property value a user could choose, different from round to round.
PinValue valueFor(const PinInfo& pin, int round) {
  switch (pin.dataType) {
    case vorlanx::PinDataType::List:
      return PinValue::ofInt(pin.dataType,
                             round % static_cast<int>(std::max<std::size_t>(pin.items.size(), 1)));
    case vorlanx::PinDataType::Bool:
      return PinValue::ofInt(pin.dataType, round % 2);
    case vorlanx::PinDataType::Float: {
      const float values[] = {0.0f, 500.0f, 1.5f, -2.0f, 40.0f, 3.0f};
      return PinValue::ofFloat(values[round % 6]);
    }
    default:
      return PinValue::ofInt(pin.dataType, round);
  }
}

// One pair's DSP side, played by its audio thread.
class AudioSide final : private DspEventListener {
 public:
  AudioSide(Mailbox& mailbox, int seed) : mailbox_(mailbox), seed_(seed) {}
  ~AudioSide() override { closeInstance(); }
  AudioSide(const AudioSide&) = delete;
  AudioSide& operator=(const AudioSide&) = delete;

  void playRound(int round, Counts& counts) {
    if (round % RoundsPerDspInstance == 0) {
      closeInstance();
      makeInstance(counts);
    }
    // A property change, applied here: the variable is written, then the change delivered.
    const PinInfo& pin =
        *rows_->properties[static_cast<std::size_t>(round) % rows_->properties.size()];
    writeBound(pin.variable, valueFor(pin, round + seed_));
    deliverState(pin, PinState::OneShot, counts);
    ++counts.propertyChanges;
    for (int block = 0; block < BlocksPerRound; ++block) playBlock(counts);
    // The pin table and the identity, asked between blocks as a host does when it shows them.
    vorlanx::PinProperties record{};
    dsp_->getPinProperties(round % layout_.rowCount(), record);
    ++counts.pinTableCalls;
    askIdentity(counts);
    counts.reports += reports_;
    reports_ = 0;
  }

 private:
  void makeInstance(Counts& counts) {
    dsp_.emplace(module());
    layout_ = dsp_->readPinLayout();
    counts.pinTableCalls += static_cast<std::uint64_t>(layout_.rowCount()) + 1;
    rows_.emplace(layout_);
    dsp_->addListener(this);
    for (const PinInfo& pin : layout_.pins()) {
      if (pin.isProperty() && pin.onDspSide()) writeBound(pin.variable, defaultValue(pin));
    }
    dsp_->setClock(clock_);
    dsp_->setSampleRate(SampleRate);
    dsp_->setBlockSize(BlockSize);
    dsp_->prepareStreams(BlockSize);
    dsp_->beginStreamBlock(rows_->volts->dspIndex, clock_);
    dsp_->open();
    ++counts.instancesMade;
    for (const PinInfo* pin : rows_->properties) deliverState(*pin, PinState::Static, counts);
    streaming_ = streamingAt(clock_);
    deliverState(*rows_->volts, streaming_ ? PinState::Streaming : PinState::Static, counts);
#if VXHOST_THREADS_TEST_RACE
    const std::lock_guard lock(mailbox_.mutex);
    mailbox_.threshold = layout_.findByName("Threshold (TH)")->variable;
#endif
  }

  void closeInstance() {
    if (!dsp_) return;
#if VXHOST_THREADS_TEST_RACE
    {
      const std::lock_guard lock(mailbox_.mutex);
      mailbox_.threshold = nullptr;
    }
#endif
    dsp_->removeListener(this);
    dsp_.reset();
  }

  static bool streamingAt(std::int64_t clock) { return (clock / StretchSamples) % 2 == 0; }

  void deliverState(const PinInfo& pin, std::int32_t state, Counts& counts) {
    dsp_->wake();
    dsp_->deliver(
        vorlanx::HostEvent{clockWord(clock_), HostEventType::PinState, state, 0,
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(pin.dspIndex)),
                           nullptr});
    ++counts.eventsDelivered;
  }

  void playBlock(Counts& counts) {
    dsp_->setClock(clock_);
    const bool streaming = streamingAt(clock_);
    if (streaming != streaming_) {
      streaming_ = streaming;
      deliverState(*rows_->volts, streaming ? PinState::Streaming : PinState::Static, counts);
    }
    float* samples = dsp_->streamBuffer(rows_->volts->dspIndex);
    for (std::int32_t i = 0; i < BlockSize; ++i) {
      samples[i] = streaming
                       ? static_cast<float>(
                             0.4 * std::sin(0.37 * seed_ + 0.01 * static_cast<double>(clock_ + i)))
                       : 0.15f;
    }
    dsp_->beginStreamBlock(rows_->volts->dspIndex, clock_);

    // The block is split at every event the module queued for a clock inside it.
    const std::int64_t end = clock_ + BlockSize;
    std::int64_t position = clock_;
    while (const QueuedEvent* next = dsp_->queue().peek()) {
      if (next->due >= end) break;
      const std::int64_t due = std::max(next->due, position);
      process(position, due, counts);
      position = due;
      dsp_->setClock(due);
      const QueuedEvent event = dsp_->queue().pop();
      dsp_->deliver(event.event);
      ++counts.eventsDelivered;
    }
    process(position, end, counts);
    clock_ = end;
    ++counts.blocks;
  }

  void process(std::int64_t from, std::int64_t to, Counts& counts) {
    if (to <= from || dsp_->sleeping()) return;
    dsp_->setClock(from);
    const std::int64_t blockStart = clock_;
    dsp_->process(static_cast<std::int32_t>(from - blockStart),
                  static_cast<std::int32_t>(to - from));
    ++counts.processCalls;
  }

  void pinReported(const PinReport& report) noexcept override {
    if (report.row != rows_->link->row) return;
    ++reports_;
    try {
      const std::lock_guard lock(mailbox_.mutex);
      mailbox_.values.push_back(report.value);
    } catch (...) {
    }
  }

  Mailbox& mailbox_;
  int seed_;
  std::optional<DspInstance> dsp_;
  PinLayout layout_;
  std::optional<Rows> rows_;
  std::int64_t clock_ = 0;
  bool streaming_ = false;
  std::uint64_t reports_ = 0;
};

// Every pair's GUI side, on the interface thread.
class GuiSide {
 public:
  explicit GuiSide(std::vector<Mailbox>& mailboxes)
      : mailboxes_(mailboxes), guis_(mailboxes.size()) {}

  void run(const std::atomic<int>& audioThreadsRunning, Counts& counts) {
    std::vector<PinValue> taken;
    std::vector<std::uint64_t> carriedByInstance(guis_.size(), 0);
    for (;;) {
      const bool last = audioThreadsRunning.load(std::memory_order_acquire) == 0;
      bool any = false;
      for (std::size_t pair = 0; pair < guis_.size(); ++pair) {
        taken.clear();
        {
          const std::lock_guard lock(mailboxes_[pair].mutex);
#if VXHOST_THREADS_TEST_RACE
          // The deliberate fault: the interface thread writes a DSP instance's variable, which
          // its audio thread reads without any order between the two.
          if (pair == 0 && mailboxes_[pair].threshold != nullptr) {
            *static_cast<float*>(mailboxes_[pair].threshold) = 2.5f;
          }
#endif
          taken.swap(mailboxes_[pair].values);
        }
        for (const PinValue& value : taken) {
          if (!guis_[pair] || carriedByInstance[pair] == ValuesPerGuiInstance) {
            remake(pair, counts);
            carriedByInstance[pair] = 0;
          }
          announce(*guis_[pair], value, counts);
          ++carriedByInstance[pair];
          any = true;
        }
      }
      if (last && !any) break;
      if (!any) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    for (auto& gui : guis_) gui.reset();
  }

 private:
  // A GUI instance made as a host makes one when a module is shown: the pin table read through a
  // DSP instance made on this thread (opcode 6), the identity asked, and the instance initialised.
  void remake(std::size_t pair, Counts& counts) {
    guis_[pair].reset();
    askIdentity(counts);
    DspInstance reader(module());
    layout_ = reader.readPinLayout();
    counts.pinTableCalls += static_cast<std::uint64_t>(layout_.rowCount()) + 1;
    reader.close();
    rows_.emplace(layout_);
    guis_[pair].emplace(module());
    guis_[pair]->definePins(layout_);
    guis_[pair]->setRecordWrites(false);
    guis_[pair]->initialise(false);
    counts.instancesMade += 2;
  }

  // GUI opcode 7 with the carried value at the link's GUI end; "Bool" must follow it.
  void announce(GuiInstance& gui, const PinValue& value, Counts& counts) {
    gui.setValueBits(rows_->guiLinkRow, value.guiBits());
    gui.pinChanged(rows_->guiLinkRow);
    ++counts.guiAnnouncements;
    if (gui.value(rows_->boolRow).asInt() != (value.asInt() != 0 ? 1 : 0)) ++counts.wrongBool;
  }

  std::vector<Mailbox>& mailboxes_;
  std::vector<std::optional<GuiInstance>> guis_;
  PinLayout layout_;
  std::optional<Rows> rows_;
};

TEST(Threads, SixteenPairsOnFourAudioThreadsAndOneGuiThreadStayApartAndAgree) {
  module();  // loaded before the threads start, as a host loads a module file once
  std::vector<Mailbox> mailboxes(PairCount);
  std::vector<Counts> audioCounts(AudioThreadCount);
  Counts guiCounts;
  std::atomic<int> audioThreadsRunning{AudioThreadCount};

  std::thread interface([&] { GuiSide(mailboxes).run(audioThreadsRunning, guiCounts); });
  std::vector<std::thread> audio;
  for (int t = 0; t < AudioThreadCount; ++t) {
    audio.emplace_back([&, t] {
      std::vector<std::unique_ptr<AudioSide>> pairs;
      for (int pair = t; pair < PairCount; pair += AudioThreadCount) {
        pairs.push_back(
            std::make_unique<AudioSide>(mailboxes[static_cast<std::size_t>(pair)], pair));
      }
      for (int round = 0; round < Rounds; ++round) {
        for (auto& pair : pairs) pair->playRound(round, audioCounts[static_cast<std::size_t>(t)]);
      }
      pairs.clear();
      audioThreadsRunning.fetch_sub(1, std::memory_order_release);
    });
  }
  for (std::thread& thread : audio) thread.join();
  interface.join();

  Counts audioTotal;
  for (const Counts& counts : audioCounts) audioTotal.add(counts);
  std::printf(
      "threads: %d pairs, %d audio threads and 1 interface thread; %llu blocks in %llu process "
      "calls, "
      "%llu events delivered, %llu property changes, %llu reports carried to %llu GUI opcode 7 "
      "calls, "
      "%llu instances made, %llu getModuleProperties calls, %llu DSP opcode 6 calls\n",
      PairCount, AudioThreadCount, static_cast<unsigned long long>(audioTotal.blocks),
      static_cast<unsigned long long>(audioTotal.processCalls),
      static_cast<unsigned long long>(audioTotal.eventsDelivered),
      static_cast<unsigned long long>(audioTotal.propertyChanges),
      static_cast<unsigned long long>(audioTotal.reports),
      static_cast<unsigned long long>(guiCounts.guiAnnouncements),
      static_cast<unsigned long long>(audioTotal.instancesMade + guiCounts.instancesMade),
      static_cast<unsigned long long>(audioTotal.identityCalls + guiCounts.identityCalls),
      static_cast<unsigned long long>(audioTotal.pinTableCalls + guiCounts.pinTableCalls));

  EXPECT_EQ(audioTotal.blocks, std::uint64_t{PairCount} * Rounds * BlocksPerRound);
  // Every report reached its GUI instance, and "Bool" followed every value.
  EXPECT_EQ(guiCounts.guiAnnouncements, audioTotal.reports);
  EXPECT_GT(audioTotal.reports, std::uint64_t{PairCount} * Rounds);
  EXPECT_EQ(guiCounts.wrongBool, 0u);
  EXPECT_EQ(audioTotal.wrongIdentity + guiCounts.wrongIdentity, 0u);
  // The module's own delayed calls came too, not only the host's state changes.
  EXPECT_GT(audioTotal.eventsDelivered, audioTotal.propertyChanges * 2);
}

}  // namespace
}  // namespace vxhost::test
