// The host protects itself from a module that floods its event queue: a clear error, no hang.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_module.h"

namespace vxhost::test {
namespace {

using ::testing::HasSubstr;

// The static loads the library on the first call, and later calls share it.
std::shared_ptr<const ModuleLibrary> floodingModule() {
  static const auto library = ModuleLibrary::load(VXHOST_TEST_FLOODING_MODULE);
  return library;
}

void setMode(Patch& patch, std::int32_t mode) {
  patch.setProperty(rowOf(patch, "Mode"), PinValue::ofInt(vorlanx::PinDataType::Value32, mode));
}

TEST(EngineProtection, AModuleQueueingForEverAtOneClockIsStoppedWithAnError) {
  PatchSettings settings;
  // A low limit ends the run quickly, and the message must quote this number rather than a
  // default.
  settings.maxEventsPerClock = 500;
  Patch patch(floodingModule(), settings);
  setMode(patch, 0);
  try {
    patch.run(1000);
    // FAIL records the failure and returns from the test; it throws nothing, so the catch below
    // doesn't hide it.
    FAIL() << "the run did not stop";
  } catch (const HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr("more than 500 events due at sample clock 0"));
  }
  // The flood is at clock 0, so the patch must not have moved past it.
  EXPECT_EQ(patch.clock(), 0);
  EXPECT_THROW(patch.run(10), HostError);  // a failed patch stays stopped
}

TEST(EngineProtection, AModuleQueueingMoreThanTheHostKeepsIsStoppedWithAnError) {
  PatchSettings settings;
  // This bounds the events held in total, whatever their clocks, unlike the limit per clock above.
  settings.maxQueuedEvents = 2000;
  Patch patch(floodingModule(), settings);
  setMode(patch, 1);
  try {
    patch.run(1000);
    FAIL() << "the run did not stop";
  } catch (const HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr("queued more than 2000 events"));
  }
}

TEST(EngineProtection, ThePatchRefusesSettingsItCannotRun) {
  // Each pair has one bad value beside a usable one, so a refusal can be traced to the rate or to
  // the block size.
  for (const auto& [rate, block] :
       {std::pair{0.0f, 64}, std::pair{44100.0f, 0}, std::pair{-1.0f, 64}}) {
    PatchSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = block;
    EXPECT_THROW(Patch(module(), settings), HostError) << rate << " Hz, " << block;
  }
  Patch patch(module());
  EXPECT_THROW(patch.setProperty(rowOf(patch, "Volts"), PinValue{}), HostError);
  patch.run(100);
  EXPECT_THROW(setAt(patch, 50, "Threshold (TH)", "1"), HostError);  // in the past
}

}  // namespace
}  // namespace vxhost::test
