// The fuzz target: turns its input into a sequence of host actions against the module and has the
// host check its invariants after every action.
//
// Input format. Actions follow one another; each is a kind byte, taken modulo the number of kinds,
// and the kind's fields in this order, little-endian. Fields past the end of the input read as 0.
//   opcode: a byte below 0xF0 gives that byte modulo 16; 0xF0 and above are followed by an i32.
//   float:  a byte below 0xF0 picks one of the sixteen values in interestingFloats; 0xF0 and above
//           are followed by the float's 32 bits.
//   small:  a byte below 0xF0 gives that byte modulo the field's range; 0xF0 and above are
//           followed by an i32.
//   selector: a byte choosing among the live instances of the kind, modulo their number.
//
//  0 CreateDsp   u8 flags (1: no host callback, 2: leave unopened), float sample rate,
//                i32 block size, i32 pin count the host answers at open
//  1 CreateGui   u8 flags (1: no host callback), i32 index of the initialise request
//  2 MakeModule  i32 module number, i32 kind, u8 flags (1: no host callback)
//  3 DspRequest  selector, opcode, i32 index, i32 value, u8 flags (1: pointer to host memory),
//                float option
//  4 GuiRequest  as DspRequest, to a GUI instance
//  5 PinState    selector, small DSP index (range 10), small state (range 3)
//  6 Property    selector, u8 table row (modulo 9), value (float for float rows, small of range 8
//                otherwise; for "Volts", bit 0 unbinds the buffer), u8 (bit 0: announce it)
//  7 Event       selector, small type (range 7, from eventTypes), u8 time choice (0: i32 follows,
//                1: the instance's latest period call, else the current clock), i32 int1,
//                i32 int2, u8 pointer choice (0: i32 follows, 1: the period routine word the
//                module queued, else a small DSP index of range 10)
//  8 Block       u16 count, u16 offset, u8 sample kind, float first, float second,
//                sixteen floats' bits when the kind is Raw, u8 flags (1: skip sleeping instances)
//  9 EmptyBlock  selector, i32 offset, i32 count (made empty: see processEmptyBlock)
// 10 Advance     u32 samples (0: to the next due event)
// 11 Properties  i32 module number, u8 flags (1: null record)
// 12 NullEntry   selector, u8 which entry
// 13 Configure   selector, i32 pin count answered at open, i32 skew of the buffer-start answer
// 14 GuiPin      selector, small table row (range 10), u32 value
// 15 CallTiming  selector, u8 timing (modulo the host timings: exact, twice, one block late,
//                at the start of the block with its time word, one block late with the clock of
//                delivery as its time word; the quotient's bit 0: drop the instance's delayed
//                calls while it sleeps)

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "byte_stream.h"
#include "fuzz_host.h"
#include "sampler/pin_table.h"
#include "vorlanx/host_event.h"
#include "vorlanx/pin_properties.h"

namespace {

using vorlanx::fuzz::ByteStream;
using vorlanx::fuzz::FuzzHost;
using vorlanx::fuzz::SampleSource;

constexpr int MaxActions = 1024;

// Action kinds, in the order of the format above.
enum class Action {
  CreateDsp,
  CreateGui,
  MakeModule,
  DspRequest,
  GuiRequest,
  PinState,
  Property,
  Event,
  Block,
  EmptyBlock,
  Advance,
  Properties,
  NullEntry,
  Configure,
  GuiPin,
  CallTiming,
  Count
};

constexpr float interestingFloats[16] = {0.0f,
                                         -0.0f,
                                         1.0f,
                                         -1.0f,
                                         0.1f,
                                         0.0001f,
                                         40.0f,
                                         500.0f,
                                         500.5f,
                                         44100.0f,
                                         std::numeric_limits<float>::denorm_min(),
                                         1.0e-39f,
                                         FLT_MAX,
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()};

constexpr std::int32_t eventTypes[7] = {0, 2, 21, 1, 3, 20, 22};

std::int32_t takeOpcode(ByteStream& in) {
  const std::uint8_t b = in.u8();
  return b < 0xF0 ? b % 16 : in.i32();
}

float takeFloat(ByteStream& in) {
  const std::uint8_t b = in.u8();
  return b < 0xF0 ? interestingFloats[b % 16] : in.f32();
}

std::int32_t takeSmall(ByteStream& in, int range) {
  const std::uint8_t b = in.u8();
  return b < 0xF0 ? b % range : in.i32();
}

std::uint32_t floatBits(float value) { return std::bit_cast<std::uint32_t>(value); }

void runAction(FuzzHost& host, ByteStream& in) {
  const auto kind = static_cast<Action>(in.u8() % static_cast<int>(Action::Count));
  switch (kind) {
    case Action::CreateDsp: {
      const std::uint8_t flags = in.u8();
      const float rate = takeFloat(in);
      const std::int32_t blockSize = in.i32();
      const std::int32_t pinCount = in.i32();
      host.createDsp((flags & 1) == 0, rate, blockSize, pinCount, (flags & 2) == 0);
      return;
    }
    case Action::CreateGui: {
      const std::uint8_t flags = in.u8();
      host.createGui((flags & 1) == 0, in.i32());
      return;
    }
    case Action::MakeModule: {
      const std::int32_t moduleNumber = in.i32();
      const std::int32_t kind = in.i32();
      host.makeModuleRaw(moduleNumber, kind, (in.u8() & 1) == 0);
      return;
    }
    case Action::DspRequest:
    case Action::GuiRequest: {
      const std::uint8_t selector = in.u8();
      const std::int32_t opcode = takeOpcode(in);
      const std::int32_t index = in.i32();
      const std::int32_t value = in.i32();
      const bool hostMemory = (in.u8() & 1) != 0;
      const float option = takeFloat(in);
      if (kind == Action::DspRequest) {
        host.dispatchDsp(selector, opcode, index, value, hostMemory, option);
      } else {
        host.dispatchGui(selector, opcode, index, value, hostMemory, option);
      }
      return;
    }
    case Action::PinState: {
      const std::uint8_t selector = in.u8();
      const std::int32_t dspIndex = takeSmall(in, 10);
      host.changePinState(selector, dspIndex, takeSmall(in, 3));
      return;
    }
    case Action::Property: {
      const std::uint8_t selector = in.u8();
      const std::int32_t row = in.u8() % vorlanx::TablePin::Count;
      const std::int32_t dataType = vorlanx::pinRows[row].dataType;
      const std::uint32_t bits = dataType == vorlanx::PinDataType::Float
                                     ? floatBits(takeFloat(in))
                                     : static_cast<std::uint32_t>(takeSmall(in, 8));
      host.writeProperty(selector, row, bits, (in.u8() & 1) != 0);
      return;
    }
    case Action::Event: {
      const std::uint8_t selector = in.u8();
      vorlanx::HostEvent event{};
      event.type = takeSmall(in, 7);
      if (event.type >= 0 && event.type < 7) event.type = eventTypes[event.type];
      switch (in.u8()) {
        case 0:
          event.time = in.i32();
          break;
        case 1:
          event.time = host.latestCallTime(selector).value_or(host.clock());
          break;
        default:
          event.time = host.clock();
          break;
      }
      event.int1 = in.i32();
      event.int2 = in.i32();
      switch (in.u8()) {
        case 0:
          event.pointer = reinterpret_cast<void*>(static_cast<std::intptr_t>(in.i32()));
          break;
        case 1:
          event.pointer = host.periodRoutineWord();
          break;
        default:
          event.pointer = reinterpret_cast<void*>(static_cast<std::intptr_t>(takeSmall(in, 10)));
          break;
      }
      host.deliverRawEvent(selector, event);
      return;
    }
    case Action::Block: {
      const std::int32_t count = in.u16();
      const std::int32_t offset = in.u16();
      SampleSource samples;
      samples.kind = static_cast<SampleSource::Kind>(in.u8() % SampleSource::KindCount);
      samples.first = takeFloat(in);
      samples.second = takeFloat(in);
      if (samples.kind == SampleSource::Raw) {
        for (float& sample : samples.raw) sample = in.f32();
      }
      host.processBlock(count, offset, samples, (in.u8() & 1) != 0);
      return;
    }
    case Action::EmptyBlock: {
      const std::uint8_t selector = in.u8();
      const std::int32_t offset = in.i32();
      host.processEmptyBlock(selector, offset, in.i32());
      return;
    }
    case Action::Advance:
      host.advanceClock(in.u32());
      return;
    case Action::Properties: {
      const std::int32_t moduleNumber = in.i32();
      host.queryModuleProperties(moduleNumber, (in.u8() & 1) != 0);
      return;
    }
    case Action::NullEntry: {
      const std::uint8_t selector = in.u8();
      host.callEntriesWithNull(selector, in.u8());
      return;
    }
    case Action::Configure: {
      const std::uint8_t selector = in.u8();
      const std::int32_t pinCount = in.i32();
      host.configure(selector, pinCount, in.i32());
      return;
    }
    case Action::CallTiming: {
      const std::uint8_t selector = in.u8();
      const auto timings = vxhost::allCallTimings();
      const std::uint8_t choice = in.u8();
      host.setCallTiming(selector, timings[choice % timings.size()],
                         (choice / timings.size()) % 2 != 0);
      return;
    }
    case Action::GuiPin:
    case Action::Count: {
      const std::uint8_t selector = in.u8();
      const std::int32_t row = takeSmall(in, 10);
      host.writeGuiPin(selector, row, in.u32());
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteStream in(data, size);
  FuzzHost host;
  for (int action = 0; action < MaxActions && !in.empty() && !host.exhausted(); ++action) {
    host.startAction(action);
    runAction(host, in);
    host.checkInvariants();
  }
  host.teardown();
  return 0;
}
