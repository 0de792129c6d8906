// What a new GUI instance shows the host: its descriptor, and pin handles made without host calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "gui/gui_module_base.h"
#include "hosted_instance.h"

namespace vorlanx {
namespace {

TEST(GuiDescriptor, NewInstanceHoldsExactlyTheTenWords) {
  const auto unknownBefore = vxhost::callback_registry::unknownDescriptorCalls();
  int reservedTarget = 0;
  // Built on storage full of a pattern, so that words left unset would show.
  alignas(GuiModuleBase) unsigned char storage[sizeof(GuiModuleBase)];
  std::memset(storage, 0xA5, sizeof storage);
  auto* instance = new (storage) GuiModuleBase(test::hostCallback(), &reservedTarget);
  const GuiDescriptor& d = *instance->descriptor();

  EXPECT_EQ(d.magic, 0x5345504Du);
  EXPECT_EQ(std::memcmp(&d.magic, "MPES", 4), 0);
  EXPECT_EQ(d.word4, 1);
  EXPECT_NE(d.dispatcherEntry, nullptr);
  EXPECT_EQ(d.hostReserved, &reservedTarget);
  EXPECT_EQ(d.object, static_cast<void*>(instance));
  for (std::int32_t word : d.reserved20) EXPECT_EQ(word, 0);

#if VORLANX_ABI32
  // As the host reads it: ten 32-bit words.
  std::uint32_t words[10];
  std::memcpy(words, &d, sizeof words);
  const auto address = [](const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  };
  const std::uint32_t expected[10] = {0x5345504Du,
                                      1,
                                      address(reinterpret_cast<const void*>(d.dispatcherEntry)),
                                      address(&reservedTarget),
                                      address(instance),
                                      0,
                                      0,
                                      0,
                                      0,
                                      0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(words[i], expected[i]) << "word at offset " << 4 * i;
#endif

  // Known to no host yet, a call would count as one naming an unknown descriptor.
  EXPECT_EQ(vxhost::callback_registry::unknownDescriptorCalls(), unknownBefore);
  instance->~GuiModuleBase();
}

TEST(GuiDescriptor, TheDispatcherEntryReachesTheInstanceItsDescriptorNames) {
  struct Counting : GuiModuleBase {
    Counting() : GuiModuleBase(test::hostCallback(), nullptr) {}
    void onGuiOpcode11(std::int32_t) noexcept override { ++calls; }
    int calls = 0;
  } first, second;
  EXPECT_EQ(first.descriptor()->dispatcherEntry, second.descriptor()->dispatcherEntry);
  GuiDescriptor* d = second.descriptor();
  test::HostedGui host{d};
  host.gui.dispatch(11);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(d->dispatcherEntry(nullptr, 11, 0, 0, nullptr, 0.0f), 0);
}

TEST(GuiDescriptor, GuiPinNamesTheRowAndTheInstanceWithoutAHostCall) {
  GuiModuleBase instance(test::hostCallback(), nullptr);
  test::HostedGui host{instance.descriptor()};
  for (std::int32_t index : {0, 3, 8, -1}) {
    const GuiPinRef pin = instance.guiPin(index);
    EXPECT_EQ(pin.index, index);
    EXPECT_EQ(pin.owner, &instance);
  }
  EXPECT_TRUE(host.log.hostCalls().empty());
}

}  // namespace
}  // namespace vorlanx
