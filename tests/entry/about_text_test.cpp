// The about text the host shows: ten lines, their fixed texts and the empty lines between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/exports.h"

namespace vorlanx {
namespace {

// Fetches the about text through getModuleProperties and splits it at its line feeds, so that the
// tests can check lines by position. Each test fetches the text anew and shares no state with the
// others. Those that index lines first assert that there are ten.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    // Empty pieces are kept: "a\n\nb" gives "a", "" and "b", and a trailing line feed would add an
    // empty last line.
    found.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return found;
    start = end + 1;
  }
}

std::string aboutText() {
  // Zeroed first, so a text pointer that was never written reads as null and becomes an empty
  // string.
  ModuleProperties record{};
  EXPECT_EQ(getModuleProperties(0, &record), 1);
  return record.aboutText != nullptr ? record.aboutText : "";
}

bool startsWithAndHasMore(const std::string& line, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the start of the line.
  return line.rfind(prefix, 0) == 0 && line.size() > prefix.size();
}

TEST(AboutText, HasTenLinesWithTheirFixedTexts) {
  const std::string text = aboutText();
  const std::vector<std::string> line = lines(text);
  ASSERT_EQ(line.size(), 10u) << text;
  EXPECT_EQ(line[0], "Vorlanx - v1.0.4");
  EXPECT_FALSE(line[1].empty());  // the credit line
  EXPECT_TRUE(startsWithAndHasMore(line[3], "Website: ")) << line[3];
  EXPECT_TRUE(startsWithAndHasMore(line[5], "Email: ")) << line[5];
  EXPECT_NE(line[5].find('@'), std::string::npos) << line[5];
  EXPECT_EQ(line[7],
            "Converts incoming voltage to boolean values, dependant on the method chosen in "
            "properties.");
  EXPECT_EQ(line[9], "Parameter changes reflect in the output immediately.");
}

// The address after "Website: " and after "Email: ": one word, and an e-mail address has one "@"
// with a name before it and a domain after it.
TEST(AboutText, WebsiteAndEmailLinesCarryAnAddressEach) {
  const std::vector<std::string> line = lines(aboutText());
  ASSERT_EQ(line.size(), 10u);
  // Drops nine characters without comparing them; the test above checks the prefix itself.
  const std::string website = line[3].substr(std::string("Website: ").size());
  EXPECT_FALSE(website.empty());
  EXPECT_EQ(website.find(' '), std::string::npos) << line[3];
  const std::string email = line[5].substr(std::string("Email: ").size());
  const auto at = email.find('@');
  ASSERT_NE(at, std::string::npos) << line[5];
  EXPECT_GT(at, 0u) << line[5];
  // At least one character must follow the "@".
  EXPECT_LT(at + 1, email.size()) << line[5];
  EXPECT_EQ(email.find('@', at + 1), std::string::npos) << line[5];
  EXPECT_EQ(email.find(' '), std::string::npos) << line[5];
}

TEST(AboutText, LinesThreeFiveSevenAndNineAreEmpty) {
  const std::vector<std::string> line = lines(aboutText());
  ASSERT_EQ(line.size(), 10u);
  for (int number : {3, 5, 7, 9}) EXPECT_EQ(line[number - 1], "") << "line " << number;
}

TEST(AboutText, SingleLineFeedsAndNoneAtTheEnd) {
  const std::string text = aboutText();
  // Must stop here when empty, since back() needs a character.
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace vorlanx
