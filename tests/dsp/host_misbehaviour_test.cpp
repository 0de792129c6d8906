// The module's policy towards a host that breaks the contract: each breach the module tolerates is
// counted, once, under its own name, and a host that keeps the contract is counted nothing. The
// host here is a script of a few answers, so that each case can break exactly one rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "gui/gui_module_base.h"
#include "policy/host_misbehaviour.h"
#include "sampler/pin_table.h"
#include "sampler/threshold_sampler.h"
#include "vorlanx/host_event.h"
#include "vorlanx/host_opcodes.h"
#include "vorlanx/pin_properties.h"

namespace vorlanx {
namespace {

// Sets up a module against a static-callback host, makes the host commit one breach, and reads the
// module's counters back. Session pairs the scripted host with a ThresholdSampler and drives it
// through its descriptor, as a host would; the GUI cases use the host and a GuiModuleBase
// directly. The breaches are rows of two tables, and a parameterised test runs each row on a fresh
// module. The callbacks find their answers through one static pointer, so a host must exist before
// its module is built and outlive it. Other tests cover correct hosts and repeated breaches.
constexpr std::int32_t Block = 64;

// The answers of a host, as plain fields. One host at a time.
struct ScriptedHost {
  // The callbacks are static and ignore the instance they are handed, so they reach the answers
  // through this pointer. A second host alive at the same time would redirect the first one's
  // module.
  ScriptedHost() { current = this; }
  ~ScriptedHost() { current = nullptr; }

  std::int32_t clock = 1000;
  std::int32_t pinCount = DspPinIndex::Count;
  std::int32_t bufferStart = 1000;  // the current block starts at the current clock
  // Holds exactly one block, so a processing call from offset 0 may read at most Block samples.
  std::vector<float> samples = std::vector<float>(Block, 0.25f);
  std::vector<HostEvent> queued;
  HostResult text = 0;        // GUI opcode 7's answer: a text's address
  HostResult wideLength = 1;  // GUI opcode 17's first answer

  static HostResult VORLANX_CALL dsp(void*, std::int32_t opcode, std::int32_t, std::int32_t,
                                     void* pointer, float) {
    ScriptedHost& host = *current;
    switch (opcode) {
      case DspHostOpcode::SampleClock:
        return host.clock;
      case DspHostOpcode::PinBuffer:
        return reinterpret_cast<HostResult>(host.samples.data());
      case DspHostOpcode::BufferStartClock:
        return host.bufferStart;
      case DspHostOpcode::PinCount:
        return host.pinCount;
      case DspHostOpcode::QueueEvent:
        // The event is copied, because the module's record need not outlive this call.
        host.queued.push_back(*static_cast<const HostEvent*>(pointer));
        return 1;
      default:
        return 0;
    }
  }
  static HostResult VORLANX_CALL gui(void*, std::int32_t opcode, std::int32_t, std::int32_t value,
                                     void* pointer, float) {
    ScriptedHost& host = *current;
    if (opcode == GuiHostOpcode::GetText) return host.text;
    if (opcode == GuiHostOpcode::GetWideText) {
      // A null pointer asks for the length; a call with a buffer asks for the text itself.
      if (pointer == nullptr) return host.wideLength;
      // Ends the text in the last of the `value` units, so `value` must be at least 1. With a
      // length of 1 the terminator is the whole text.
      static_cast<char16_t*>(pointer)[value - 1] = u'\0';
    }
    return 0;
  }
  static inline ScriptedHost* current = nullptr;
};

// A sampler as a host sets it up: its properties written, rate and block size announced, opened,
// its stream bound.
struct Session {
  // The fields are written before open, and rate and block size are announced first. The breach
  // tests then start from a session with nothing counted.
  Session() {
    sampler.samplingMethod = 0;
    sampler.sampleRateHz = 40.0f;
    sampler.falseIfMode = 0;
    sampler.threshold = 0.0f;
    sampler.invert = 0;
    announce(44100.0f, Block);
    open();
  }
  void announce(float rate, std::int32_t block) {
    sampler.dispatch(DspOpcode::SetSampleRate, 0, 0, nullptr, rate);
    sampler.dispatch(DspOpcode::SetBlockSize, 0, block, nullptr, 0.0f);
  }
  void open() {
    sampler.dispatch(DspOpcode::Open, 0, 0, nullptr, 0.0f);
    // The "Volts" pin is bound to this field, so open does not fetch a buffer for it and the
    // session supplies the address itself. Reopening sets it again.
    sampler.voltsBuffer = host.samples.data();
  }
  void changePin(std::int32_t dspIndex, std::int32_t state) {
    // The event carries the pin's index in its pointer word, not an address. Widening through
    // intptr_t keeps -1 negative.
    void* const pin = reinterpret_cast<void*>(static_cast<std::intptr_t>(dspIndex));
    deliver({host.clock, HostEventType::PinState, state, 0, pin, nullptr});
  }
  // Taken by value, so the address handed to the module stays valid even if handling the event
  // grows the host's queue.
  void deliver(HostEvent event) {
    DspDescriptor& descriptor = *sampler.descriptor();
    descriptor.eventEntry(descriptor.object, &event);
  }
  // The delayed call queued last, delivered at `clock`.
  void deliverLastCallAt(std::int32_t clock) {
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_FALSE(host.queued.empty());
    const HostEvent call = host.queued.back();
    host.clock = clock;
    // Moves the block start along with the clock, so the clock sits at offset 0 of the block and a
    // late or early delivery cannot also count as ClockOutsideBlock.
    host.bufferStart = clock;
    deliver(call);
  }
  void process(std::int32_t offset, std::int32_t count) {
    DspDescriptor& descriptor = *sampler.descriptor();
    descriptor.currentProcess(descriptor.object, offset, count);
  }
  // Blocks of the announced size from the current clock to `clock`, the last one cut short there,
  // as a host splits a block at an event.
  void runTo(std::int32_t clock) {
    // From 1000 to 1150 this processes 64, 64 and 22 samples. The clock advances after each block,
    // so during processing it equals the block's start. A target at or before the current clock
    // does nothing.
    while (host.clock < clock) {
      const std::int32_t count = std::min(Block, clock - host.clock);
      host.bufferStart = host.clock;
      process(0, count);
      host.clock += count;
    }
  }
  // Requires a queued call: back() on an empty queue is undefined.
  std::int32_t dueOfLastCall() const { return host.queued.back().time; }

  // Declared before the sampler so that the callback has its host when the sampler is constructed,
  // and still has it when the sampler is destroyed.
  ScriptedHost host;
  ThresholdSampler sampler{&ScriptedHost::dsp, nullptr};
};

std::vector<HostMisbehaviour> allKinds() {
  std::vector<HostMisbehaviour> kinds;
  // Relies on the enumerators running from 0 without gaps up to HostMisbehaviourKinds.
  for (std::size_t i = 0; i < HostMisbehaviourKinds; ++i) {
    kinds.push_back(static_cast<HostMisbehaviour>(i));
  }
  return kinds;
}

void expectCounted(const HostMisbehaviourPolicy& policy, HostMisbehaviour expected) {
  // Checks the other kinds for zero too, so a breach counted under two names fails as surely as
  // one not counted.
  for (HostMisbehaviour kind : allKinds()) {
    EXPECT_EQ(policy.count(kind), kind == expected ? 1u : 0u) << hostMisbehaviourName(kind);
  }
}

void expectNothingCounted(const HostMisbehaviourPolicy& policy) {
  for (HostMisbehaviour kind : allKinds()) {
    EXPECT_EQ(policy.count(kind), 0u) << hostMisbehaviourName(kind);
  }
}

struct DspCase {
  const char* name;
  HostMisbehaviour expected;
  std::function<void(Session&)> misbehave;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const DspCase& c, std::ostream* out) { *out << c.name; }

// Each row runs on a session that is already open, so the pin count rows change the host's answer
// and then open a second time. The names become test name suffixes and must be unique and made of
// letters and digits.
const DspCase dspCases[] = {
    {"NullPinPropertiesRecord", HostMisbehaviour::NullArgument,
     [](Session& s) { s.sampler.dispatch(DspOpcode::GetPinProperties, 0, 0, nullptr, 0.0f); }},
    {"NullEvent", HostMisbehaviour::NullArgument,
     [](Session& s) {
       s.sampler.descriptor()->eventEntry(s.sampler.descriptor()->object, nullptr);
     }},
    {"NaNSampleRate", HostMisbehaviour::SampleRateOutOfRange,
     [](Session& s) {
       s.sampler.dispatch(DspOpcode::SetSampleRate, 0, 0, nullptr,
                          std::numeric_limits<float>::quiet_NaN());
     }},
    {"ZeroSampleRate", HostMisbehaviour::SampleRateOutOfRange,
     [](Session& s) { s.sampler.dispatch(DspOpcode::SetSampleRate, 0, 0, nullptr, 0.0f); }},
    {"ZeroBlockSize", HostMisbehaviour::BlockSizeOutOfRange,
     [](Session& s) { s.sampler.dispatch(DspOpcode::SetBlockSize, 0, 0, nullptr, 0.0f); }},
    {"NoPinCount", HostMisbehaviour::PinCountOutOfRange,
     [](Session& s) {
       s.host.pinCount = 0;
       s.open();
     }},
    {"PinCountBeyondAnyModule", HostMisbehaviour::PinCountOutOfRange,
     [](Session& s) {
       s.host.pinCount = DspModuleBase::MaxPins + 1;
       s.open();
     }},
    {"PinCountBeyondTheTable", HostMisbehaviour::PinCountOutOfRange,
     [](Session& s) {
       s.host.pinCount = DspPinIndex::Count + 3;
       s.open();
     }},
    {"TooFewPins", HostMisbehaviour::TooFewPins,
     [](Session& s) {
       // One pin short is a plausible count that cannot hold the module's pins, so it has a kind
       // of its own and must not count as out of range.
       s.host.pinCount = DspPinIndex::Count - 1;
       s.open();
     }},
    {"StateEventForNoPin", HostMisbehaviour::PinIndexOutOfRange,
     [](Session& s) { s.changePin(DspPinIndex::Count, PinState::OneShot); }},
    {"StateEventForANegativePin", HostMisbehaviour::PinIndexOutOfRange,
     [](Session& s) { s.changePin(-1, PinState::OneShot); }},
    {"DelayedCallOfAnUnknownRoutine", HostMisbehaviour::UnknownDelayedCall,
     [](Session& s) {
       int notARoutine = 0;
       s.deliver({s.host.clock, HostEventType::DelayedCall, 0, 0, &notARoutine, nullptr});
     }},
    {"PeriodCallDeliveredEarly", HostMisbehaviour::EarlyDelayedCall,
     [](Session& s) {
       // The input starting to stream makes the sampler queue its period call; without this there
       // would be no call to deliver early. It then arrives 32 samples before its due time.
       s.changePin(DspPinIndex::Volts, PinState::Streaming);
       s.deliverLastCallAt(s.dueOfLastCall() - Block / 2);
     }},
    {"NegativeSampleCount", HostMisbehaviour::UnreadableBlock,
     [](Session& s) { s.process(0, -1); }},
    {"NegativeOffset", HostMisbehaviour::UnreadableBlock, [](Session& s) { s.process(-1, Block); }},
    {"NoInputBuffer", HostMisbehaviour::UnreadableBlock,
     [](Session& s) {
       s.sampler.voltsBuffer = nullptr;
       s.process(0, Block);
     }},
    {"ClockBeforeTheBlock", HostMisbehaviour::ClockOutsideBlock,
     [](Session& s) {
       // The block starts at 1001 while the clock is 1000, which puts the event at offset -1.
       s.host.bufferStart = s.host.clock + 1;
       s.changePin(DspPinIndex::Volts, PinState::Streaming);
     }},
    {"ClockBeyondTheBlock", HostMisbehaviour::ClockOutsideBlock,
     [](Session& s) {
       // The block starts at 936, which puts the clock of 1000 at offset 64, one past the last
       // valid offset, 63.
       s.host.bufferStart = s.host.clock - Block;
       s.changePin(DspPinIndex::Volts, PinState::Streaming);
     }},
};

class DspHostMisbehaviour : public ::testing::TestWithParam<DspCase> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!HostMisbehaviourPolicy::Counts) GTEST_SKIP() << "this build adapts without counting";
  }
};

TEST_P(DspHostMisbehaviour, IsCountedOnceUnderItsName) {
  Session session;
  // Shows that setting up the session counts nothing, so what is counted later comes from the
  // breach alone.
  expectNothingCounted(session.sampler.hostPolicy());
  GetParam().misbehave(session);
  expectCounted(session.sampler.hostPolicy(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Breaches, DspHostMisbehaviour, ::testing::ValuesIn(dspCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Streaming by every method, period calls delivered at their time, the input turning static, the
// settle and the sleep: nothing of it is a breach.
TEST(HostMisbehaviour, AHostThatKeepsTheContractIsCountedNothing) {
  if (!HostMisbehaviourPolicy::Counts) GTEST_SKIP() << "this build adapts without counting";
  constexpr std::int16_t Start = 0, End = 1, StartEnd = 2, All = 3;
  for (const std::int16_t method : {Start, End, StartEnd, All}) {
    SCOPED_TRACE(method);
    Session s;
    s.sampler.samplingMethod = method;
    s.sampler.sampleRateHz = 100.0f;
    // Writing the field alone tells the module nothing; this event announces the new rate. At
    // 44100 samples per second, 100 Hz makes a period of 441 samples, several blocks long.
    s.changePin(DspPinIndex::SampleRate, PinState::OneShot);
    s.changePin(DspPinIndex::Volts, PinState::Streaming);
    for (int period = 0; period < 5; ++period) {
      const std::int32_t due = s.dueOfLastCall();
      s.runTo(due);
      // Read after the blocks have run, so the comparison below covers only what the delivered
      // call itself queues.
      const std::size_t queued = s.host.queued.size();
      s.deliverLastCallAt(due);
      EXPECT_EQ(s.host.queued.size(), queued + 1) << "the call judged and queued the next";
    }
    s.changePin(DspPinIndex::Volts, PinState::Static);
    s.runTo(s.host.clock + 2 * Block);
    s.process(0, 0);  // an empty block is no breach
    // Sets the clock straight to the due time of the call queued last, without processing any
    // blocks in between.
    s.deliverLastCallAt(s.dueOfLastCall());
    expectNothingCounted(s.sampler.hostPolicy());
  }
}

TEST(HostMisbehaviour, EachRepeatIsCounted) {
  if (!HostMisbehaviourPolicy::Counts) GTEST_SKIP() << "this build adapts without counting";
  Session s;
  // Three different indices, all past the last pin, add up under one kind: the counter accumulates
  // and is not a flag per kind.
  for (int i = 0; i < 3; ++i) s.changePin(DspPinIndex::Count + i, PinState::OneShot);
  EXPECT_EQ(s.sampler.hostPolicy().count(HostMisbehaviour::PinIndexOutOfRange), 3u);
}

struct GuiCase {
  const char* name;
  HostMisbehaviour expected;
  std::function<void(ScriptedHost&, GuiModuleBase&)> misbehave;
};
void PrintTo(const GuiCase& c, std::ostream* out) { *out << c.name; }

const GuiCase guiCases[] = {
    {"NoText", HostMisbehaviour::NullText,
     [](ScriptedHost& host, GuiModuleBase& gui) {
       host.text = 0;
       // The breach must also be survivable: the caller gets an empty text, not a null one.
       EXPECT_EQ(gui.guiPin(TablePin::Bool).getText(), "");
     }},
    {"NoWideTextLength", HostMisbehaviour::TextLengthOutOfRange,
     [](ScriptedHost& host, GuiModuleBase& gui) {
       // A correct length includes the terminator, so even an empty text has length 1 and 0 is a
       // breach.
       host.wideLength = 0;
       EXPECT_EQ(gui.guiPin(TablePin::Bool).getWideText(), u"");
     }},
    {"NegativeWideTextLength", HostMisbehaviour::TextLengthOutOfRange,
     [](ScriptedHost& host, GuiModuleBase& gui) {
       host.wideLength = -5;
       EXPECT_EQ(gui.guiPin(TablePin::Bool).getWideText(), u"");
     }},
};

class GuiHostMisbehaviour : public ::testing::TestWithParam<GuiCase> {
 protected:
  void SetUp() override {
    if (!HostMisbehaviourPolicy::Counts) GTEST_SKIP() << "this build adapts without counting";
  }
};

TEST_P(GuiHostMisbehaviour, IsCountedOnceUnderItsName) {
  // Must come before the module, whose callback reads the host through the static pointer.
  ScriptedHost host;
  GuiModuleBase gui(&ScriptedHost::gui, nullptr);
  GetParam().misbehave(host, gui);
  expectCounted(gui.hostPolicy(), GetParam().expected);
}

TEST(HostMisbehaviour, TextsAHostOwesAreCountedNothing) {
  if (!HostMisbehaviourPolicy::Counts) GTEST_SKIP() << "this build adapts without counting";
  ScriptedHost host;
  GuiModuleBase gui(&ScriptedHost::gui, nullptr);
  static const char text[] = "Volts";
  host.text = reinterpret_cast<HostResult>(text);
  // Yields the same empty text as the breach with length 0, but here nothing may be counted.
  host.wideLength = 1;
  EXPECT_EQ(gui.guiPin(TablePin::Bool).getText(), "Volts");
  EXPECT_EQ(gui.guiPin(TablePin::Bool).getWideText(), u"");
  expectNothingCounted(gui.hostPolicy());
}

INSTANTIATE_TEST_SUITE_P(Breaches, GuiHostMisbehaviour, ::testing::ValuesIn(guiCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlanx
