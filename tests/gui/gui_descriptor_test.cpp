// What a new GUI instance shows the host: its descriptor, and pin handles made without host calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "gui/gui_module_base.h"
#include "recording_host.h"

namespace vorlanx {
namespace {

TEST(GuiDescriptor, NewInstanceHoldsExactlyTheTenWords) {
  test::RecordingHost host;
  int reservedTarget = 0;
  // Built on storage full of a pattern, so that words left unset would show.
  alignas(GuiModuleBase) unsigned char storage[sizeof(GuiModuleBase)];
  std::memset(storage, 0xA5, sizeof storage);
  auto* instance = new (storage) GuiModuleBase(&test::RecordingHost::callback, &reservedTarget);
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
                                      0, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(words[i], expected[i]) << "word at offset " << 4 * i;
#endif

  EXPECT_TRUE(host.calls().empty());
  instance->~GuiModuleBase();
}

TEST(GuiDescriptor, TheDispatcherEntryReachesTheInstanceItsDescriptorNames) {
  test::RecordingHost host;
  struct Counting : GuiModuleBase {
    Counting() : GuiModuleBase(&test::RecordingHost::callback, nullptr) {}
    void onGuiOpcode11(std::int32_t) noexcept override { ++calls; }
    int calls = 0;
  } first, second;
  EXPECT_EQ(first.descriptor()->dispatcherEntry, second.descriptor()->dispatcherEntry);
  GuiDescriptor* d = second.descriptor();
  d->dispatcherEntry(d, 11, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(d->dispatcherEntry(nullptr, 11, 0, 0, nullptr, 0.0f), 0);
}

TEST(GuiDescriptor, GuiPinNamesTheRowAndTheInstanceWithoutAHostCall) {
  test::RecordingHost host;
  GuiModuleBase instance(&test::RecordingHost::callback, nullptr);
  for (std::int32_t index : {0, 3, 8, -1}) {
    const GuiPinRef pin = instance.guiPin(index);
    EXPECT_EQ(pin.index, index);
    EXPECT_EQ(pin.owner, &instance);
  }
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace vorlanx
