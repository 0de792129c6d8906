// Where a pin keeps its value: the bound variable, its own storage sized by its data type, or
// nowhere for types the framework does not interpret.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/dsp_module_base.h"
#include "hosted_instance.h"
#include "table_module.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

using test::pinRow;

struct TypeCase {
  std::int32_t dataType;
  bool ownStorage;  // false: no value address at all
};

const TypeCase typeCases[] = {{PinDataType::List, true},
                              {PinDataType::Bool, true},
                              {PinDataType::AudioStream, true},
                              {PinDataType::Float, true},
                              {PinDataType::Value32, true},
                              {1, false},
                              {2, false},
                              {3, false},
                              {7, false},
                              {9, false},
                              {-1, false}};

TEST(PinValue, UnboundPinsUseTheirOwnStorageByDataType) {
  std::vector<PinProperties> rows;
  for (const TypeCase& c : typeCases) rows.push_back(pinRow(c.dataType));
  test::TableModule instance(rows);
  test::HostedDsp host{instance.descriptor()};
  // The host reads the table and makes a buffer for each audio stream of it, as before a run.
  host.dsp.readPinLayout();
  host.dsp.prepareStreams(2);
  host.log.clear();
  instance.openWith(host.dsp, static_cast<std::int32_t>(rows.size()));

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TypeCase& c = typeCases[i];
    SCOPED_TRACE(testing::Message() << "data type " << c.dataType);
    DspPin* pin = instance.pinAt(static_cast<std::int32_t>(i));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->dataType, c.dataType);
    EXPECT_EQ(pin->state, PinState::Static);
    if (!c.ownStorage) {
      EXPECT_EQ(pin->valueAddress, nullptr);
      continue;
    }
    ASSERT_EQ(pin->valueAddress, &pin->localValue);
    switch (c.dataType) {
      case PinDataType::List:
        EXPECT_EQ(*static_cast<std::int16_t*>(pin->valueAddress), 0);
        break;
      case PinDataType::Bool:
        EXPECT_EQ(*static_cast<std::uint8_t*>(pin->valueAddress), 0);
        break;
      case PinDataType::AudioStream:
        ASSERT_NE(host.dsp.streamBuffer(static_cast<std::int32_t>(i)), nullptr);
        EXPECT_EQ(*static_cast<float**>(pin->valueAddress),
                  host.dsp.streamBuffer(static_cast<std::int32_t>(i)));
        break;
      default:
        EXPECT_EQ(*static_cast<std::uint32_t*>(pin->valueAddress), 0u);
        break;
    }
  }

  // Only the audio stream asks for a buffer, once, by its own DSP index.
  const auto asks = host.log.hostCallsOf(DspHostOpcode::PinBuffer);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].descriptor, instance.descriptor());
  EXPECT_EQ(asks[0].index, 2);
  EXPECT_EQ(asks[0].value, 0);
  EXPECT_EQ(asks[0].pointer, nullptr);
  EXPECT_EQ(asks[0].option, 0.0f);
}

TEST(PinValue, BoundPinsPointAtTheirVariableWhateverTheType) {
  std::uint32_t variables[std::size(typeCases)] = {};
  std::vector<PinProperties> rows;
  for (std::size_t i = 0; i < std::size(typeCases); ++i) {
    rows.push_back(pinRow(typeCases[i].dataType, 0, &variables[i]));
  }
  test::TableModule instance(rows);
  test::HostedDsp host{instance.descriptor()};
  instance.openWith(host.dsp, static_cast<std::int32_t>(rows.size()));

  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "data type " << typeCases[i].dataType);
    ASSERT_NE(instance.pinAt(static_cast<std::int32_t>(i)), nullptr);
    EXPECT_EQ(instance.pinAt(static_cast<std::int32_t>(i))->valueAddress, &variables[i]);
  }
  // A bound audio stream takes its buffer from the variable, never from the host.
  EXPECT_EQ(host.log.hostCallCount(DspHostOpcode::PinBuffer), 0u);
}

}  // namespace
}  // namespace vorlanx
