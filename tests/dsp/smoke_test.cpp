/*
 * Makes a DSP descriptor through makeModule with a recording host that answers 8 pins, then
 * expects opcodes 0 and 1 to return 0 and 1.
 */
#include <gtest/gtest.h>

#include "entry/exports.h"
#include "dsp/dsp_descriptor.h"
#include "host/host_opcodes.h"
#include "recording_host.h"

using namespace vorlanx;

TEST(Smoke, OpensAndCloses) {
  test::RecordingHost host;
  host.answer(DspHostOpcode::PinCount, 8);
  auto* d = static_cast<DspDescriptor*>(makeModule(0, 1, &test::RecordingHost::callback, nullptr));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->dispatcherEntry(d, 0, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(d->dispatcherEntry(d, 1, 0, 0, nullptr, 0.0f), 1);
}
