#pragma once
// Checks what the threshold sampler promises beyond the ABI (the second part of
// vxhost/lib/module_promises.h) from the calls across the boundary alone, as the boundary audit
// checks the ABI's: the audit runs it for a module whose pin table is the sampler's. It learns each
// DSP instance's bound variables and pin count from the pin-table reads and the host's answers it
// sees, and keeps, per instance, the chain of period calls as the host sees it: the call of the
// chain that is pending, and the clock at which the chain last acted (judged, queued a call, or
// put one off).
//
// What the calls cannot show, the host tells it once a module call is over (settled): whether its
// queue holds a call of the chain.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/module_library.h"
#include "vxhost/lib/module_promises.h"
#include "vxhost/lib/pin_layout.h"

namespace vxhost {
class DspInstance;
}

namespace vxhost::check {

// The module that names itself "Vorlanx" and has the sampler's nine rows, by their names in table
// order and their data types, is held to the sampler's promises. Another module on the same
// framework may share the table, never the name.
bool isThresholdSampler(const ModuleIdentity& identity, const PinLayout& layout) noexcept;

// Where the watch sends what it finds.
class FindingSink {
 public:
  virtual void find(Promise promise, std::string text) noexcept = 0;

 protected:
  ~FindingSink() = default;
};

class SamplerWatch {
 public:
  void callBegan(const BoundaryCall& call, FindingSink& sink) noexcept;
  void callEnded(const BoundaryCall& call, FindingSink& sink) noexcept;
  // Between module calls: while "Volts" streams, a call of the chain is pending in the queue.
  void settled(const DspInstance& dsp, FindingSink& sink) noexcept;

 private:
  // Host calls an instance makes while the host delivers one event to it, and what the chain's
  // rule allows of that delivery.
  struct Delivery {
    bool active = false;
    bool periodCall = false;
    bool pinState = false;
    std::int32_t position = 0;  // the event's pointer word, as a DSP index
    bool mayAct = false;
    bool mayPutOff = false;
    std::int32_t early = 0;
    std::int32_t now = 0;
    std::int32_t block = 1;
    std::int32_t putOffTo = 0;  // where a call put off goes
    int calls = 0;
    int clockReads = 0;
    std::int32_t queuedTime = 0;  // of the last call queued
    int reportsOnOut = 0;
    int queued = 0;
    int sleeps = 0;
  };
  struct Chain {
    bool pending = false;
    std::int32_t due = 0;
    std::int32_t putOffTo = 0;  // where the pending call was last put off to, or its due clock
    std::int32_t actedAt = 0;
    std::int32_t block = 1;  // the announced block size when the pending call was queued
  };
  struct Dsp {
    const void* descriptor = nullptr;
    std::vector<void*> variables;   // by table row, as the pin-table reads bound them
    std::vector<std::uint32_t> flags;
    std::int32_t pinsSetUp = 0;     // by the latest open, from the table and the host's count
    // Until the host sets one, the block size the framework assumes.
    std::int32_t announcedBlockSize = 1024;
    // The state the instance's "Volts" pin holds: set by its deliveries, and kept by an open
    // that keeps the pins (a pin count of 0 or less), unlike one that builds them afresh.
    bool voltsStreaming = false;
    // The instance's latest restart since the last open (a change of "Volts" or of the method)
    // found "Volts" streaming: its period calls go on.
    bool streaming = false;
    const void* routineWord = nullptr;  // what the latest queued call points at
    Chain chain;
    Delivery delivery;

    bool inert() const noexcept;
  };
  struct Gui {
    const void* descriptor = nullptr;
    std::optional<std::uint32_t> boolWritten;  // during the call the host is making
    std::optional<std::uint32_t> linkWritten;
    std::optional<std::uint32_t> linkRead;
  };

  Dsp& dsp(const void* descriptor);
  Gui& gui(const void* descriptor);
  void dspDispatchBegan(Dsp& d, const BoundaryCall& call) noexcept;
  void dspDispatchEnded(Dsp& d, const BoundaryCall& call, FindingSink& sink);
  void eventBegan(Dsp& d, const BoundaryCall& call) noexcept;
  void eventEnded(Dsp& d, FindingSink& sink);
  void dspHostCall(Dsp& d, const BoundaryCall& call, FindingSink& sink);
  void pinCountAnswered(Dsp& d, std::int32_t count) noexcept;
  void guiHostCall(Gui& g, const BoundaryCall& call, FindingSink& sink);
  void guiDispatchEnded(Gui& g, const BoundaryCall& call, FindingSink& sink);

  std::vector<Dsp> dsp_;
  std::size_t latest_ = 0;  // the entry found last
  std::vector<Gui> gui_;
};

}  // namespace vxhost::check
