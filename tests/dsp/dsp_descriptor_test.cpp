// What a new DSP instance shows the host before any request: its descriptor and its defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

// Built on storage full of a pattern, so that words left unset would show.
class DirtyStorageInstance {
 public:
  explicit DirtyStorageInstance(void* hostReserved) {
    std::memset(storage_, 0xA5, sizeof storage_);
    instance_ = new (storage_) DspModuleBase(test::hostCallback(), hostReserved);
  }
  ~DirtyStorageInstance() { instance_->~DspModuleBase(); }
  DspModuleBase& operator*() const { return *instance_; }
  DspModuleBase* operator->() const { return instance_; }

 private:
  alignas(DspModuleBase) unsigned char storage_[sizeof(DspModuleBase)];
  DspModuleBase* instance_;
};

TEST(DspDescriptor, NewInstanceHoldsExactlyTheTwelveWords) {
  int reservedTarget = 0;
  DirtyStorageInstance instance(&reservedTarget);
  const DspDescriptor& d = *instance->descriptor();

  EXPECT_EQ(d.magic, 0x10004268u);
  EXPECT_EQ(d.word4, 1);
  EXPECT_EQ(d.hostReserved, &reservedTarget);
  EXPECT_EQ(d.object, static_cast<void*>(&*instance));
  EXPECT_EQ(d.reserved16, 0);
  EXPECT_NE(d.dispatcherEntry, nullptr);
  EXPECT_EQ(d.currentProcess, &idleRoutine);
  EXPECT_NE(d.eventEntry, nullptr);
  for (std::int32_t word : d.reserved32) EXPECT_EQ(word, 0);

#if VORLANX_ABI32
  // As the host reads it: twelve 32-bit words.
  std::uint32_t words[12];
  std::memcpy(words, &d, sizeof words);
  const auto address = [](const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  };
  const std::uint32_t expected[12] = {0x10004268u,
                                      1,
                                      address(&reservedTarget),
                                      address(&*instance),
                                      0,
                                      address(reinterpret_cast<const void*>(d.dispatcherEntry)),
                                      address(reinterpret_cast<const void*>(&idleRoutine)),
                                      address(reinterpret_cast<const void*>(d.eventEntry)),
                                      0,
                                      0,
                                      0,
                                      0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(words[i], expected[i]) << "word at offset " << 4 * i;
#endif
}

// Before the host adopts it the instance is known to no host, so a call would count as one naming
// an unknown descriptor.
TEST(DspDescriptor, ConstructionMakesNoHostCall) {
  const auto unknownBefore = vxhost::callback_registry::unknownDescriptorCalls();
  DspModuleBase instance(test::hostCallback(), nullptr);
  EXPECT_EQ(vxhost::callback_registry::unknownDescriptorCalls(), unknownBefore);
}

TEST(DspDescriptor, EntriesAreSharedAndObjectNamesEachInstance) {
  DspModuleBase first(test::hostCallback(), nullptr);
  DspModuleBase second(test::hostCallback(), nullptr);
  EXPECT_EQ(first.descriptor()->dispatcherEntry, second.descriptor()->dispatcherEntry);
  EXPECT_EQ(first.descriptor()->eventEntry, second.descriptor()->eventEntry);
  EXPECT_EQ(first.descriptor()->object, static_cast<void*>(&first));
  EXPECT_EQ(second.descriptor()->object, static_cast<void*>(&second));

  // The dispatcher entry reaches the instance its descriptor names, and only that one.
  test::HostedDsp host{second.descriptor()};
  host.dsp.setBlockSize(64);
  EXPECT_EQ(second.blockSize(), 64);
  EXPECT_EQ(first.blockSize(), 1024);
}

TEST(DspDescriptor, DefaultsHoldUntilTheHostSetsThem) {
  DirtyStorageInstance instance(nullptr);
  EXPECT_EQ(instance->sampleRate(), 44100.0f);
  EXPECT_EQ(instance->blockSize(), 1024);
  const ProcessRecord record = instance->processRecord();
  EXPECT_EQ(record.routine, &idleRoutine);
  for (std::int32_t word : record.extra) EXPECT_EQ(word, 0);
  EXPECT_EQ(instance->pinAt(0), nullptr);
}

}  // namespace
}  // namespace vorlanx
