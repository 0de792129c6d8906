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
#include "host/host_opcodes.h"
#include "recording_host.h"

namespace vorlanx {
namespace {

class GuiPinText : public ::testing::Test {
 protected:
  test::RecordingHost host;
  GuiModuleBase instance{&test::RecordingHost::callback, nullptr};
};

TEST_F(GuiPinText, SetTextHandsOverTheCharactersWithTheirNul) {
  std::vector<std::string> seen;
  host.responder = [&](const test::HostCall& call) -> std::optional<HostResult> {
    if (call.opcode != GuiHostOpcode::SetText) return std::nullopt;
    if (call.pointer == nullptr) {
      seen.push_back("<null>");
    } else {
      seen.emplace_back(static_cast<const char*>(call.pointer));
    }
    return 5;
  };
  EXPECT_EQ(instance.guiPin(4).setText("Start/End"), 5);
  EXPECT_EQ(instance.guiPin(4).setText(""), 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"Start/End", ""}));  // never a null pointer
  for (const test::HostCall& call : host.calls()) {
    EXPECT_EQ(call.descriptor, instance.descriptor());
    EXPECT_EQ(call.index, 4);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.option, 0.0f);
  }
}

TEST_F(GuiPinText, GetTextCopiesTheHostsTextAtOnce) {
  char hostText[] = "Eq to TH=0";
  host.answer(GuiHostOpcode::GetText, reinterpret_cast<HostResult>(hostText));
  const std::string text = instance.guiPin(6).getText();
  std::memset(hostText, 'x', sizeof hostText - 1);  // the host reuses its storage
  EXPECT_EQ(text, "Eq to TH=0");
  EXPECT_EQ(std::string(hostText), "xxxxxxxxxx");  // and the module left it alone

  ASSERT_EQ(host.calls().size(), 1u);
  const test::HostCall& call = host.calls()[0];
  EXPECT_EQ(call.opcode, GuiHostOpcode::GetText);
  EXPECT_EQ(call.index, 6);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.pointer, nullptr);
}

TEST_F(GuiPinText, ANullTextAddressGivesAnEmptyText) {
  host.answer(GuiHostOpcode::GetText, 0);
  EXPECT_EQ(instance.guiPin(3).getText(), "");
}

// A host that answers opcode 17 with a length and then fills the buffer with given characters.
class WideTextHost {
 public:
  WideTextHost(test::RecordingHost& host, HostResult length, std::u16string fill)
      : fill_(std::move(fill)) {
    host.responder = [this, length](const test::HostCall& call) -> std::optional<HostResult> {
      if (call.opcode != GuiHostOpcode::GetWideText) return std::nullopt;
      if (call.pointer == nullptr) return length;
      // Writes no more than the n characters it was given.
      const std::size_t n = static_cast<std::size_t>(call.value);
      std::memcpy(call.pointer, fill_.data(), std::min(n, fill_.size()) * sizeof(char16_t));
      return 0;
    };
  }

 private:
  std::u16string fill_;
};

TEST_F(GuiPinText, GetWideTextAsksTheLengthThenHasTheBufferFilled) {
  WideTextHost wide(host, 6, std::u16string(u"V\u00f6lts\0", 6));
  EXPECT_EQ(instance.guiPin(2).getWideText(), u"V\u00f6lts");

  const auto calls = host.callsOf(GuiHostOpcode::GetWideText);
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(host.calls().size(), 2u);
  EXPECT_EQ(calls[0].descriptor, instance.descriptor());
  EXPECT_EQ(calls[0].index, 2);
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[0].pointer, nullptr);
  EXPECT_EQ(calls[1].index, 2);
  EXPECT_EQ(calls[1].value, 6);
  EXPECT_NE(calls[1].pointer, nullptr);
}

TEST_F(GuiPinText, GetWideTextStopsAtTheFirstNul) {
  WideTextHost wide(host, 6, std::u16string(u"ab\0cd\0", 6));
  EXPECT_EQ(instance.guiPin(0).getWideText(), u"ab");
}

// Run natively under AddressSanitizer, which reports a read past the buffer the host filled.
TEST_F(GuiPinText, GetWideTextNeverReadsPastTheNCharacters) {
  WideTextHost wide(host, 4, u"abcd");  // all four characters, no NUL among them
  EXPECT_EQ(instance.guiPin(0).getWideText(), u"abcd");
}

TEST_F(GuiPinText, NoLengthGivesAnEmptyTextAndNoSecondCall) {
  for (HostResult length : {HostResult{0}, HostResult{-1}, HostResult{INT_MIN}}) {
    SCOPED_TRACE(length);
    host.clear();
    WideTextHost wide(host, length, u"never");
    EXPECT_EQ(instance.guiPin(5).getWideText(), u"");
    EXPECT_EQ(host.calls().size(), 1u);
  }
}

}  // namespace
}  // namespace vorlanx
