#pragma once
// Watches every call between the host and the instances of a check and notes each breach of what
// a module of this ABI promises at the boundary (the first part of vxhost/lib/module_promises.h):
//
// - every host call comes inside a call of the host into the module, on the thread that made that
//   call, and carries the descriptor of the instance that the host called, never another
//   instance's or one the host never saw;
// - the DSP descriptor's routine word changes only together with host opcode 22, and is not null
//   after open;
// - the DSP pin indices of host opcodes 0, 7 and 8 lie below the pin count the host answered
//   (host opcode 14), and a reported pin state is one of 0, 1 and 2.
//
// What a module promises beyond the ABI, the audit knows nothing of: a module's own tests hand it
// a watch of their own (addWatch), which sees every call the audit sees and reports what it finds
// among the audit's findings.
//
// A host pin count of 0 or less leaves the pins of an earlier open, so it leaves the count the
// audit holds the indices to as well. One audit can watch any number of instances at once, called
// by a host on any number of threads one at a time. It keeps no reference to an instance beyond the
// calls it is told about, and forgets a DSP instance when it closes. A module may call from a
// thread of its own at any moment, so everything the audit keeps is behind a lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorlanx/process_record.h"
#include "vxhost/lib/boundary_call.h"
#include "vxhost/lib/module_promises.h"

namespace vxhost {
class DspInstance;
}

namespace vxhost::check {

// Where a watch sends what it finds: the promise broken and what was seen.
class FindingSink {
 public:
  virtual void find(PromiseName promise, std::string text) noexcept = 0;

 protected:
  ~FindingSink() = default;
};

// What a module promises beyond the ABI, checked from the calls across the boundary. The audit
// calls it under its lock, for every call it sees, before its own checks.
class PromiseWatch {
 public:
  virtual ~PromiseWatch() = default;
  virtual void callBegan(const BoundaryCall& call, FindingSink& sink) noexcept = 0;
  virtual void callEnded(const BoundaryCall& call, FindingSink& sink) noexcept = 0;
  // Between module calls: what only the host's state of the instance shows.
  virtual void settled(const DspInstance& dsp, FindingSink& sink) noexcept = 0;
};

class BoundaryAudit final : public CallObserver, private FindingSink {
 public:
  // Makes the watch a program adds to every audit: how a module's own tests hold the module to
  // its promises beyond the ABI while they run the validator's checks in their process.
  using WatchMaker = std::unique_ptr<PromiseWatch> (*)();
  // Every audit made from now on starts with a watch of this maker's.
  static void watchEveryAudit(WatchMaker maker);

  BoundaryAudit();
  // From now on the watch sees every call too, and its findings count as the audit's.
  void addWatch(std::unique_ptr<PromiseWatch> watch);
  std::size_t watchCount() const noexcept;
  // Between module calls, the checks that need the host's state of the instance.
  void settled(const DspInstance& dsp) noexcept;

  void callBegan(const BoundaryCall& call) noexcept override;
  void callEnded(const BoundaryCall& call) noexcept override;

  std::size_t findingCount() const noexcept;
  std::uint64_t hostCalls() const noexcept;
  // Threads the host has called the module on.
  std::size_t hostThreadCount() const noexcept;
  // The first findings, in order; later ones are only counted.
  std::vector<std::string> findings() const;
  // The promise the first finding broke.
  std::optional<PromiseName> firstBroken() const noexcept;
  // Throws CheckFailure with the first finding, and how many followed, unless there is none.
  // `during` tells what the check was doing ("run 3: 768000 Hz, blocks of 17").
  void requireClean(const std::string& during = "") const;

 private:
  struct Frame {
    BoundaryCall call;
    std::uint64_t unknownCallsBefore;
    std::thread::id thread;  // the host's thread that made the call
  };
  struct DspWatch {
    const void* descriptor;
    vorlanx::ProcessRoutine announced;  // the routine the host was last told of (or began with)
    std::int32_t pinCount;              // the host's answer to opcode 14; -1 until asked
  };

  DspWatch& watch(const void* descriptor) noexcept;
  void forget(const void* descriptor) noexcept;
  void hostCall(const BoundaryCall& call) noexcept;
  bool isHostThread(std::thread::id thread) const noexcept;
  void moduleCallEnded(const BoundaryCall& call) noexcept;
  void find(Promise promise, std::string text) noexcept;
  void find(PromiseName promise, std::string text) noexcept override;

  mutable std::mutex mutex_;
  std::vector<Frame> stack_;
  std::vector<std::thread::id> hostThreads_;
  std::vector<DspWatch> dsp_;
  DspWatch spare_{};
  std::vector<std::string> findings_;
  // Read without the lock: a host that asks after every call does not wait for it.
  std::atomic<std::size_t> count_{0};
  std::optional<PromiseName> firstBroken_;
  std::uint64_t hostCalls_ = 0;
  std::vector<std::unique_ptr<PromiseWatch>> watches_;
};

// "dispatcher opcode 6 (GetPinProperties) of the DSP instance", "the DSP process routine", ...
std::string describeCall(const BoundaryCall& call);
std::string describeAddress(const void* address);

}  // namespace vxhost::check
