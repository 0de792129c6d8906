/*
 * Follows the nesting of calls between host and module with a stack of frames. callBegan pushes a
 * frame for a call into the module, a host call is judged against the frame on top, and callEnded
 * pops the frame and compares the descriptor's routine word with the last announced one. Breaches
 * seen here and by the added watches meet in find, which counts them and keeps the first texts.
 * Calls are handled under mutex_, and the private helpers expect it held, since a thread cannot
 * take a std::mutex twice.
 */
#include "vxhost/check/audit/boundary_audit.h"

#include <cstdio>

#include "vorlanx/dsp_descriptor.h"
#include "vorlanx/dsp_opcodes.h"
#include "vorlanx/host_opcodes.h"
#include "vxhost/check/audit/call_in_progress.h"
#include "vxhost/check/check_failure.h"
#include "vxhost/lib/callback_registry.h"
#include "vxhost/lib/opcode_names.h"
#include "vxhost/lib/text.h"

namespace vxhost::check {

using vorlanx::DspHostOpcode;

namespace {

// Bounds the texts kept, not the count: after 11 findings, findings() holds at most 8 while
// findingCount() returns 11.
constexpr std::size_t KeptFindings = 8;

const char* sideName(Side side) { return side == Side::Dsp ? "DSP" : "GUI"; }

// Reads through the descriptor, which must therefore be a live DSP one; the callers check the side
// first.
vorlanx::ProcessRoutine routineWord(const void* descriptor) noexcept {
  return static_cast<const vorlanx::DspDescriptor*>(descriptor)->currentProcess;
}

bool isModuleCall(const BoundaryCall& call) noexcept { return call.kind != CallKind::HostCall; }

bool closes(const BoundaryCall& call) noexcept {
  return call.kind == CallKind::Dispatch && call.opcode == vorlanx::DspOpcode::Close;
}

std::string hostCallName(const BoundaryCall& call) {
  return "host opcode " + std::to_string(call.opcode) + " (" +
         hostOpcodeName(call.side, call.opcode) + ")";
}

}  // namespace

std::string describeAddress(const void* address) {
  if (address == nullptr) return "null";
  // "%p" differs between C libraries; the same form everywhere keeps reports comparable.
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  return text;
}

std::string describeCall(const BoundaryCall& call) {
  const std::string side = sideName(call.side);
  switch (call.kind) {
    case CallKind::Dispatch:
      return "dispatcher opcode " + std::to_string(call.opcode) + " (" +
             dispatcherOpcodeName(call.side, call.opcode) + ") of the " + side + " instance";
    case CallKind::Event:
      // A null event is described as type 0 instead of being dereferenced.
      return "an event of type " + std::to_string(call.event != nullptr ? call.event->type : 0) +
             " (" + eventTypeName(call.event != nullptr ? call.event->type : 0) +
             ") to the DSP instance";
    case CallKind::Process:
      return "the DSP process routine (offset " + std::to_string(call.offset) + ", " +
             std::to_string(call.count) + " samples)";
    case CallKind::HostCall:
      return hostCallName(call) + " of the " + side + " instance";
  }
  return "a call";
}

// The reference points into dsp_, so a later watch or forget may invalidate it. Finish with it
// before calling either again.
BoundaryAudit::DspWatch& BoundaryAudit::watch(const void* descriptor) noexcept {
  for (DspWatch& w : dsp_) {
    if (w.descriptor == descriptor) return w;
  }
  // First seen: the routine it began with counts as announced.
  const DspWatch fresh{descriptor, routineWord(descriptor), -1};
  try {
    dsp_.push_back(fresh);
  } catch (...) {
    spare_ = fresh;  // out of memory: watched for this call only
    return spare_;
  }
  return dsp_.back();
}

// Without this, a new instance at the same address would inherit the closed one's routine and pin
// count.
void BoundaryAudit::forget(const void* descriptor) noexcept {
  for (std::size_t i = 0; i < dsp_.size(); ++i) {
    if (dsp_[i].descriptor == descriptor) {
      dsp_.erase(dsp_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void BoundaryAudit::find(Promise promise, std::string text) noexcept {
  find(promiseName(promise), std::move(text));
}

// Takes no lock, because watches call it through the sink while the audit already holds mutex_.
// The promise is stored before the count rises from 0, so firstBroken_ stays that of the first
// finding, and a text that cannot be stored is still counted.
void BoundaryAudit::find(PromiseName promise, std::string text) noexcept {
  if (count_ == 0) firstBroken_ = promise;
  count_.fetch_add(1, std::memory_order_release);
  if (findings_.size() >= KeptFindings) return;
  try {
    findings_.push_back(std::move(text));
  } catch (...) {
  }
}

bool BoundaryAudit::isHostThread(std::thread::id thread) const noexcept {
  for (const std::thread::id known : hostThreads_) {
    if (known == thread) return true;
  }
  return false;
}

namespace {

std::mutex makersMutex;
// Built on first use, so a maker registered while another file's statics are being initialised
// finds the vector constructed.
std::vector<BoundaryAudit::WatchMaker>& watchMakers() {
  static std::vector<BoundaryAudit::WatchMaker> makers;
  return makers;
}

}  // namespace

void BoundaryAudit::watchEveryAudit(WatchMaker maker) {
  const std::lock_guard lock(makersMutex);
  watchMakers().push_back(maker);
}

// Locks only the list of makers, as no other thread can know this audit yet. The makers run under
// that lock, so a maker must not register another one or construct an audit itself.
BoundaryAudit::BoundaryAudit() {
  const std::lock_guard lock(makersMutex);
  for (const WatchMaker maker : watchMakers()) watches_.push_back(maker());
}

void BoundaryAudit::addWatch(std::unique_ptr<PromiseWatch> watch) {
  const std::lock_guard lock(mutex_);
  watches_.push_back(std::move(watch));
}

std::size_t BoundaryAudit::watchCount() const noexcept {
  const std::lock_guard lock(mutex_);
  return watches_.size();
}

void BoundaryAudit::settled(const DspInstance& dsp) noexcept {
  const std::lock_guard lock(mutex_);
  for (const auto& watch : watches_) watch->settled(dsp, *this);
}

void BoundaryAudit::callBegan(const BoundaryCall& call) noexcept {
  const std::lock_guard lock(mutex_);
  // The watches go first, so when a watch and the audit both object to one call, the watch's
  // promise is the one firstBroken can name.
  for (const auto& watch : watches_) watch->callBegan(call, *this);
  if (!isModuleCall(call)) {
    hostCall(call);
    return;
  }
  // Records the routine word before the module runs, so that a change made during the very first
  // call is measured against the old value.
  if (call.side == Side::Dsp) watch(call.descriptor);
  const std::thread::id thread = std::this_thread::get_id();
  try {
    if (!isHostThread(thread)) hostThreads_.push_back(thread);
    // The registry's count is a running total; its value now is the baseline from which
    // moduleCallEnded works out the stray calls made during this one.
    stack_.push_back(Frame{call, callback_registry::unknownDescriptorCalls(), thread});
  } catch (...) {
  }
  noteCallInProgress(&call);
}

void BoundaryAudit::hostCall(const BoundaryCall& call) noexcept {
  ++hostCalls_;
  try {
    const std::thread::id thread = std::this_thread::get_id();
    // No frame means no module call is running, so there is no caller to compare with and the
    // remaining checks are skipped.
    if (stack_.empty()) {
      find(Promise::HostCallsInsideModuleCalls,
           hostCallName(call) + " came while the host was not calling the module" +
               (isHostThread(thread) ? "" : ", from a thread the host never called the module on"));
      return;
    }
    const BoundaryCall& caller = stack_.back().call;
    // Does not return: one host call can break both the thread rule and the descriptor rule, and
    // then gives two findings.
    if (thread != stack_.back().thread) {
      find(Promise::HostCallsInsideModuleCalls,
           "during " + describeCall(caller) + ", " + hostCallName(call) +
               " came from another thread than the one the host called the module on" +
               (isHostThread(thread) ? "" : " (a thread the host never called the module on)"));
    }
    if (call.descriptor != caller.descriptor) {
      find(Promise::OwnDescriptorFirst,
           "during " + describeCall(caller) + ", " + hostCallName(call) +
               " carried the descriptor " + describeAddress(call.descriptor) +
               " of another instance, not the caller's own " + describeAddress(caller.descriptor));
    }
    // The cases below are DSP host opcodes; the same number from a GUI instance must not be read
    // as one of them.
    if (call.side != Side::Dsp) return;
    DspWatch& w = watch(call.descriptor);
    switch (call.opcode) {
      case DspHostOpcode::SetPinState:
      case DspHostOpcode::PinBuffer:
      case DspHostOpcode::BufferStartClock:
        // Until the host has answered with a positive count, pinCount is -1 and indices go
        // unchecked. With a count of 4, indices 0 to 3 pass, while -1 and 4 are reported.
        if (w.pinCount >= 0 && (call.index < 0 || call.index >= w.pinCount)) {
          find(Promise::PinIndexWithinHostCount,
               "during " + describeCall(caller) + ", " + hostCallName(call) + " named DSP pin " +
                   std::to_string(call.index) + ", but the host reported " +
                   std::to_string(w.pinCount) + " DSP pins (0 to " +
                   std::to_string(w.pinCount - 1) + ")");
        }
        // Needs no pin count, so a bad state is reported even where the index could not be
        // checked.
        if (call.opcode == DspHostOpcode::SetPinState && (call.value < 0 || call.value > 2)) {
          find(Promise::PinStateInRange,
               "during " + describeCall(caller) + ", " + hostCallName(call) + " reported state " +
                   std::to_string(call.value) + " on DSP pin " + std::to_string(call.index) +
                   "; the pin states are 0 (Static), 1 (OneShot) and 2 (Streaming)");
        }
        break;
      case DspHostOpcode::ProcessChanged:
        // The module writes the new routine before it tells the host.
        w.announced = routineWord(call.descriptor);
        break;
      default:
        break;
    }
  } catch (...) {
  }
}

void BoundaryAudit::callEnded(const BoundaryCall& call) noexcept {
  const std::lock_guard lock(mutex_);
  for (const auto& watch : watches_) watch->callEnded(call, *this);
  if (!isModuleCall(call)) {
    // The host's answer is known only when its call ends, which is why the count is taken here and
    // not in hostCall.
    if (call.side == Side::Dsp && call.opcode == DspHostOpcode::PinCount && call.result > 0) {
      watch(call.descriptor).pinCount = static_cast<std::int32_t>(call.result);
    }
    return;
  }
  moduleCallEnded(call);
}

void BoundaryAudit::moduleCallEnded(const BoundaryCall& call) noexcept {
  try {
    if (!stack_.empty()) {
      const std::uint64_t unknownNow = callback_registry::unknownDescriptorCalls();
      // Example of nested calls: both begin at a total of 5 and the inner one ends at 7. It
      // reports 2 strays and moves the outer baseline to 7, so the outer call reports none of them
      // again.
      const std::uint64_t strays = unknownNow - stack_.back().unknownCallsBefore;
      stack_.pop_back();
      // When a nested call ends, the call around it is running again and becomes the one a crash
      // report names.
      noteCallInProgress(stack_.empty() ? nullptr : &stack_.back().call);
      if (strays > 0) {
        find(Promise::OwnDescriptorFirst,
             "during " + describeCall(call) + ", " + counted(strays, "host call", "host calls") +
                 " carried a descriptor that the host never handed out");
      }
      // Counted once, by the innermost call that made them.
      for (Frame& frame : stack_) frame.unknownCallsBefore = unknownNow;
    }
    if (call.side != Side::Dsp) return;
    // Must come before routineWord below, which would read a descriptor that no longer exists.
    if (closes(call)) {
      forget(call.descriptor);  // the instance and its descriptor are gone
      return;
    }
    DspWatch& w = watch(call.descriptor);
    const vorlanx::ProcessRoutine now = routineWord(call.descriptor);
    // If the module wrote a new routine and sent ProcessChanged, hostCall has already moved
    // announced to it and the two agree. A difference left here is a change the host was not told
    // of.
    if (now != w.announced) {
      find(Promise::RoutineChangesWithOpcode22,
           "during " + describeCall(call) + ", the descriptor's routine word changed from " +
               describeAddress(reinterpret_cast<const void*>(w.announced)) + " to " +
               describeAddress(reinterpret_cast<const void*>(now)) + " without host opcode 22");
      // Adopts the new routine, so one unannounced change is reported once and not again after
      // each later call.
      w.announced = now;
    } else if (now == nullptr && call.kind == CallKind::Dispatch &&
               call.opcode == vorlanx::DspOpcode::Open) {
      find(Promise::RoutineNeverNull,
           "after open, the descriptor's routine word is null: the host has no routine to call");
    }
  } catch (...) {
  }
}

// The acquire load pairs with the release in find. A caller that needs the texts as well must go
// through findings(), which locks.
std::size_t BoundaryAudit::findingCount() const noexcept {
  return count_.load(std::memory_order_acquire);
}

std::uint64_t BoundaryAudit::hostCalls() const noexcept {
  const std::lock_guard lock(mutex_);
  return hostCalls_;
}

std::size_t BoundaryAudit::hostThreadCount() const noexcept {
  const std::lock_guard lock(mutex_);
  return hostThreads_.size();
}

std::vector<std::string> BoundaryAudit::findings() const {
  const std::lock_guard lock(mutex_);
  return findings_;
}

std::optional<PromiseName> BoundaryAudit::firstBroken() const noexcept {
  const std::lock_guard lock(mutex_);
  return firstBroken_;
}

// The lock keeps the count and the first text from changing while the message is built. Three
// findings give the first text followed by "(and 2 more findings)".
void BoundaryAudit::requireClean(const std::string& during) const {
  const std::lock_guard lock(mutex_);
  if (count_ == 0) return;
  std::string why = (during.empty() ? "" : during + ": ") + findings_.front();
  if (count_ > 1) why += " (and " + std::to_string(count_.load() - 1) + " more findings)";
  throw CheckFailure(why);
}

}  // namespace vxhost::check
