// Texts of a GUI pin through the host: handing one over, copying the host's 8-bit text, and the
// two-call exchange for a 16-bit text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/gui_module_base.h"
#include "hosted_instance.h"
#include "strict_answer.h"
#include "vorlanx/host_opcodes.h"

namespace vorlanx {
namespace {

class GuiPinText : public ::testing::Test {
 protected:
  GuiModuleBase instance{test::hostCallback(), nullptr};
  test::HostedGui host{instance.descriptor()};
  void SetUp() override {
    host.gui.definePins(test::layoutOf(std::vector<std::int32_t>(8, PinDataType::List)));
  }
};

TEST_F(GuiPinText, SetTextHandsOverTheCharactersWithTheirNul) {
  EXPECT_EQ(instance.guiPin(4).setText("Start/End"), 1);  // the host's answer: kept
  EXPECT_EQ(host.gui.text(4), "Start/End");
  EXPECT_EQ(instance.guiPin(4).setText(""), 1);
  EXPECT_EQ(host.gui.text(4), "");
  const auto calls = host.log.hostCalls();
  ASSERT_EQ(calls.size(), 2u);
  for (const test::LoggedCall& logged : calls) {
    const test::LoggedCall& call = logged;
    EXPECT_EQ(call.descriptor, instance.descriptor());
    EXPECT_EQ(call.opcode, GuiHostOpcode::SetText);
    EXPECT_EQ(call.index, 4);
    EXPECT_EQ(call.value, 0);
    EXPECT_NE(call.pointer, nullptr);  // never a null pointer, not even for the empty text
    EXPECT_EQ(call.option, 0.0f);
  }
  // A row the host does not have: its refusal is the answer.
  EXPECT_EQ(instance.guiPin(8).setText("x"), 0);
}

TEST_F(GuiPinText, GetTextCopiesTheHostsTextAtOnce) {
  host.gui.setText(6, "Eq to TH=0");
  const std::string text = instance.guiPin(6).getText();
  EXPECT_EQ(host.gui.text(6), "Eq to TH=0");  // the module left it alone
  host.gui.setText(6, "xxxxxxxxxx");          // the host reuses its storage
  EXPECT_EQ(text, "Eq to TH=0");

  const auto calls = host.log.hostCalls();
  ASSERT_EQ(calls.size(), 1u);
  const test::LoggedCall& call = calls[0];
  EXPECT_EQ(call.opcode, GuiHostOpcode::GetText);
  EXPECT_EQ(call.index, 6);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.pointer, nullptr);
}

// The host library never answers opcode 14 with a null address; a module must take one all the
// same.
TEST(GuiPinTextStrict, ANullTextAddressGivesAnEmptyText) {
  test::StrictAnswer nullText(GuiHostOpcode::GetText,
                              [](std::int32_t, std::int32_t, void*) { return HostResult{0}; });
  GuiModuleBase instance(&test::StrictAnswer::callback, nullptr);
  test::HostedGui host{instance.descriptor()};
  EXPECT_EQ(instance.guiPin(3).getText(), "");
  EXPECT_EQ(nullText.answered(), 1);
}

TEST_F(GuiPinText, GetWideTextAsksTheLengthThenHasTheBufferFilled) {
  host.gui.setText(2, "V\xf6lts");  // the host's 8-bit text, one character a byte
  EXPECT_EQ(instance.guiPin(2).getWideText(), u"V\u00f6lts");

  const auto calls = host.log.hostCallsOf(GuiHostOpcode::GetWideText);
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(host.log.hostCalls().size(), 2u);
  EXPECT_EQ(calls[0].descriptor, instance.descriptor());
  EXPECT_EQ(calls[0].index, 2);
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[0].pointer, nullptr);
  EXPECT_EQ(calls[0].result, 6);
  EXPECT_EQ(calls[1].index, 2);
  EXPECT_EQ(calls[1].value, 6);
  EXPECT_NE(calls[1].pointer, nullptr);
}

TEST_F(GuiPinText, GetWideTextStopsAtTheFirstNul) {
  host.gui.setText(0, std::string("ab\0cd", 5));
  EXPECT_EQ(instance.guiPin(0).getWideText(), u"ab");
}

// The host library always ends the text it fills with a NUL and always answers a length of at
// least 1; these answer opcode 17 the way a careless host might.
class WideTextHost {
 public:
  // Answers with length, then fills no more than the n characters it was given from fill.
  WideTextHost(HostResult length, std::u16string fill)
      : fill_(std::move(fill)),
        answer_(GuiHostOpcode::GetWideText,
                [this, length](std::int32_t, std::int32_t n, void* buffer) {
                  if (buffer == nullptr) return length;
                  const std::size_t count = std::min(static_cast<std::size_t>(n), fill_.size());
                  std::memcpy(buffer, fill_.data(), count * sizeof(char16_t));
                  return HostResult{0};
                }) {}
  int answered() const { return answer_.answered(); }

 private:
  std::u16string fill_;
  test::StrictAnswer answer_;
};

// Run natively under AddressSanitizer, which reports a read past the buffer the host filled.
TEST(GuiPinTextStrict, GetWideTextNeverReadsPastTheNCharacters) {
  WideTextHost wide(4, u"abcd");  // all four characters, no NUL among them
  GuiModuleBase instance(&test::StrictAnswer::callback, nullptr);
  test::HostedGui host{instance.descriptor()};
  EXPECT_EQ(instance.guiPin(0).getWideText(), u"abcd");
  EXPECT_EQ(wide.answered(), 2);
}

TEST(GuiPinTextStrict, NoLengthGivesAnEmptyTextAndNoSecondCall) {
  for (HostResult length : {HostResult{0}, HostResult{-1}, HostResult{INT_MIN}}) {
    SCOPED_TRACE(length);
    WideTextHost wide(length, u"never");
    GuiModuleBase instance(&test::StrictAnswer::callback, nullptr);
    test::HostedGui host{instance.descriptor()};
    EXPECT_EQ(instance.guiPin(5).getWideText(), u"");
    EXPECT_EQ(wide.answered(), 1);
    EXPECT_TRUE(host.log.hostCalls().empty());
  }
}

}  // namespace
}  // namespace vorlanx
