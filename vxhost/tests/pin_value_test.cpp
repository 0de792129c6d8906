// Pin values: the widths they are written with, defaults, and the texts people write them as.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vorlanx/pin_properties.h"
#include "vxhost/lib/pin_layout.h"
#include "vxhost/lib/pin_value.h"

namespace vxhost {
namespace {

using vorlanx::PinDataType;

// A pin with just the fields that the value functions are tested on. Empty items mean a pin
// without a list and an empty default text one without a default, so a default that is present but
// empty cannot be made with it.
PinInfo pinOf(std::int32_t dataType, std::vector<std::string> items = {},
              std::string defaultText = "") {
  PinInfo pin;
  pin.name = "Test pin";
  pin.dataType = dataType;
  pin.items = std::move(items);
  // Asks the pin's own items, since the parameter has been moved from. The next line asks the
  // parameter, which is moved only after it.
  pin.hasList = !pin.items.empty();
  pin.hasDefault = !defaultText.empty();
  pin.defaultText = std::move(defaultText);
  return pin;
}

TEST(PinValue, BoundVariablesAreWrittenWithTheirDataTypesWidthOnly) {
  struct Case {
    std::int32_t dataType;
    PinValue value;
    std::size_t width;
  };
  const Case cases[] = {
      {PinDataType::List, PinValue::ofInt(PinDataType::List, -2), 2},
      {PinDataType::Bool, PinValue::ofInt(PinDataType::Bool, 1), 1},
      {PinDataType::Float, PinValue::ofFloat(2.5f), 4},
      {PinDataType::Value32, PinValue::ofInt(PinDataType::Value32, -7), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataType);
    unsigned char memory[8];
    // The filling shows any byte written beyond the type's width: after a Bool bytes 1 to 7 must
    // still be AB, after a List bytes 2 to 7. A write too wide would overwrite the module's
    // neighbouring variables.
    std::memset(memory, 0xAB, sizeof memory);
    writeBound(memory, c.value);
    for (std::size_t i = c.width; i < sizeof memory; ++i)
      EXPECT_EQ(memory[i], 0xAB) << "byte " << i;
    // Reading takes the same width as writing and extends the sign: the List's -2 lies in memory
    // as the 16 bits FFFE and must not come back as 65534.
    EXPECT_EQ(readBound(memory, c.dataType), c.value);
  }
  unsigned char untouched[4] = {1, 2, 3, 4};
  // With no known width nothing may be written at all, not even the first byte.
  writeBound(untouched, PinValue{3, 99});  // a data type without a known width
  EXPECT_EQ(untouched[0], 1);
  writeBound(nullptr, PinValue::ofFloat(1.0f));  // harmless
}

TEST(PinValue, ListValuesSignExtendAndGuiBitsFollowTheType) {
  EXPECT_EQ(PinValue::ofInt(PinDataType::List, -1).asInt(), -1);
  // A Bool keeps its low byte only, so 0x178 becomes 0x78, and not 1 either.
  EXPECT_EQ(PinValue::ofInt(PinDataType::Bool, 0x178).asInt(), 0x78);
  // A float goes to the GUI as its bit pattern, 0x3F000000 for 0.5, while a List goes as the plain
  // number.
  EXPECT_EQ(PinValue::ofFloat(0.5f).guiBits(), 0x3F000000u);
  EXPECT_EQ(PinValue::ofInt(PinDataType::List, 3).guiBits(), 3u);
}

TEST(PinValue, DefaultsComeFromTheDefaultText) {
  // The default text of a List is an index and not an item's text: "1" is the second item, B.
  EXPECT_EQ(defaultValue(pinOf(PinDataType::List, {"A", "B"}, "1")).asInt(), 1);
  EXPECT_EQ(defaultValue(pinOf(PinDataType::Float, {}, "40")).asFloat(), 40.0f);
  EXPECT_EQ(defaultValue(pinOf(PinDataType::Bool, {}, "0")).asInt(), 0);
  EXPECT_EQ(defaultValue(pinOf(PinDataType::Float)).asFloat(), 0.0f);  // no default text
}

TEST(PinValue, ParsesWhatPeopleWrite) {
  // Items are numbered from 0 in this order. "Start/End" must give 2 and not stop at "Start",
  // which it begins with.
  const PinInfo method = pinOf(PinDataType::List, {"Start", "End", "Start/End", "All"});
  const PinInfo invert = pinOf(PinDataType::Bool);
  const PinInfo rate = pinOf(PinDataType::Float);
  struct Case {
    const PinInfo* pin;
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {&method, "Start/End", 2}, {&method, "all", 3}, {&method, " End ", 1}, {&method, "0", 0},
      {&invert, "true", 1},      {&invert, "off", 0}, {&invert, "1", 1},     {&invert, "No", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The place for the reason may be null when the caller does not want it.
    const auto value = parsePinValue(*c.pin, c.text, nullptr);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->asInt(), c.expected);
  }
  EXPECT_EQ(parsePinValue(rate, "2.5", nullptr)->asFloat(), 2.5f);
  EXPECT_EQ(parsePinValue(rate, "-1e-3", nullptr)->asFloat(), -0.001f);
}

TEST(PinValue, RefusalsSayWhatIsValid) {
  const PinInfo method = pinOf(PinDataType::List, {"Start", "End", "Start/End", "All"});
  std::string why;
  EXPECT_FALSE(parsePinValue(method, "Middle", &why));
  EXPECT_THAT(why, ::testing::HasSubstr("\"Start\", \"End\", \"Start/End\", \"All\""));
  // One past the last index: four items take 0 to 3.
  EXPECT_FALSE(parsePinValue(method, "4", &why));
  EXPECT_FALSE(parsePinValue(pinOf(PinDataType::Bool), "maybe", &why));
  EXPECT_THAT(why, ::testing::HasSubstr("0 or 1"));
  // The whole text has to be a number; a number with something after it is refused, not cut short
  // to 2.5.
  EXPECT_FALSE(parsePinValue(pinOf(PinDataType::Float), "2.5V", &why));
  EXPECT_THAT(why, ::testing::HasSubstr("not a number"));
  // An audio stream pin takes no written value, even where the text is a good number.
  EXPECT_FALSE(parsePinValue(pinOf(PinDataType::AudioStream), "1", &why));
}

TEST(PinValue, FormatsFloatsShortAndExact) {
  EXPECT_EQ(formatFloat(44100.0f), "44100");
  EXPECT_EQ(formatFloat(40.0f), "40");
  // The float nearest to 0.1 is about 0.10000000149; the text is the short one that still names
  // this float, not all of its digits.
  EXPECT_EQ(formatFloat(0.1f), "0.1");
  EXPECT_EQ(formatFloat(2.5f), "2.5");
  EXPECT_EQ(formatFloat(0.0001f), "0.0001");
  EXPECT_EQ(formatFloat(-3.25f), "-3.25");
  EXPECT_EQ(formatFloat(std::nanf("")), "nan");
}

}  // namespace
}  // namespace vxhost
