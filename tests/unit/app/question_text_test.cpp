// What a question may put in front of the user: each text cut to its bound on a
// character boundary, an ellipsis marking the cut, the whole never over the bound.

#include "app/question_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestav::app {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
const std::string kHan = "\u7BA1";        // 3 bytes
const std::string kEmoji = "\U0001F600";  // 4 bytes

std::string times(std::size_t count, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(QuestionText, EachTextIsCutOnACharacterBoundary) {
  const std::size_t m = kQuestionMessageBytes, t = kQuestionTitleBytes;
  struct Case {
    const char* name;
    std::string text, expected;
  };
  const std::string a(m, 'a');
  const Case messages[] = {
      {"empty", "", ""},
      {"ASCII exactly at the bound", a, a},
      {"ASCII one byte over", a + "b", std::string(m - 3, 'a') + std::string(kEllipsis)},
      {"far over", std::string(m * 1000, 'a'), std::string(m - 3, 'a') + std::string(kEllipsis)},
      // The cut at m - 3 falls inside the character: it goes whole.
      {"three bytes across the cut", std::string(m - 4, 'a') + kHan + "bb",
       std::string(m - 4, 'a') + std::string(kEllipsis)},
      {"four bytes across the cut", std::string(m - 5, 'a') + kEmoji + "bb",
       std::string(m - 5, 'a') + std::string(kEllipsis)},
      {"a character ending at the cut stays", std::string(m - 6, 'a') + kHan + "bbbb",
       std::string(m - 6, 'a') + kHan + std::string(kEllipsis)},
      {"multi-byte exactly at the bound", times(m / 3, kHan) + std::string(m % 3, 'a'),
       times(m / 3, kHan) + std::string(m % 3, 'a')},
      {"multi-byte over", times(m, kHan), times((m - 3) / 3, kHan) + std::string(kEllipsis)},
      {"an ellipsis of its own is kept within the bound", std::string(m - 3, 'a') + std::string(kEllipsis),
       std::string(m - 3, 'a') + std::string(kEllipsis)},
  };
  for (const auto& c : messages) {
    SCOPED_TRACE(c.name);
    platform::Question question;
    question.message = c.text;
    const auto cut = withinTextBounds(question);
    EXPECT_EQ(cut.message, c.expected);
    EXPECT_LE(cut.message.size(), m);
    EXPECT_FALSE(cut.buttonLabels);
  }

  platform::Question question;
  question.title = times(200, "\u00E9");  // 400 bytes of two-byte characters
  question.message = "Proceed?";
  question.level = platform::DialogLevel::Warning;
  question.buttonLabels = {std::string(kQuestionLabelBytes + 1, 'Y'), std::string(kQuestionLabelBytes, 'N')};
  const auto cut = withinTextBounds(question);
  EXPECT_EQ(cut.title, times((t - 3) / 2, "\u00E9") + std::string(kEllipsis));
  EXPECT_EQ(cut.message, "Proceed?");
  EXPECT_EQ(cut.level, platform::DialogLevel::Warning);
  ASSERT_TRUE(cut.buttonLabels);
  EXPECT_EQ(cut.buttonLabels->first, std::string(kQuestionLabelBytes - 3, 'Y') + std::string(kEllipsis));
  EXPECT_EQ(cut.buttonLabels->second, std::string(kQuestionLabelBytes, 'N'));
}

}  // namespace
}  // namespace kestav::app
