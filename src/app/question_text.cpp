#include "app/question_text.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "support/utf8.hpp"

namespace kestav::app {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// A new string, not a shorter one: a question that waits must not keep the capacity
// of the megabytes it came with.
void cut(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return;
  std::string shorter(utf8::prefix(text, bytes - kEllipsis.size()));
  shorter += kEllipsis;
  text = std::move(shorter);
}

}  // namespace

platform::Question withinTextBounds(platform::Question question) {
  cut(question.title, kQuestionTitleBytes);
  cut(question.message, kQuestionMessageBytes);
  if (question.buttonLabels) {
    cut(question.buttonLabels->first, kQuestionLabelBytes);
    cut(question.buttonLabels->second, kQuestionLabelBytes);
  }
  return question;
}

}  // namespace kestav::app
