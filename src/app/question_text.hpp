#pragma once
// How much text a question may put in front of the user. A dialog lays out its whole
// text on the UI thread before it shows (GTK took from 12 s to minutes for 8 MiB, the
// window frozen meanwhile), so every question is cut to these bounds before a backend
// sees it: the page's and the update's alike, on both platforms.

#include <cstddef>

#include "platform/platform.hpp"

namespace kestav::app {

// Bytes of UTF-8, the ellipsis that marks a cut included. 4 KiB of prose made a dialog
// taller than a 1080-pixel screen, its buttons past the edge; 2 KiB takes about half of
// it. Two labels of 256 bytes made a dialog 5,000 pixels wide.
inline constexpr std::size_t kQuestionTitleBytes = 256;
inline constexpr std::size_t kQuestionMessageBytes = 2048;
inline constexpr std::size_t kQuestionLabelBytes = 64;

// `question` with each text longer than its bound cut on a character boundary and
// ended with "…"; texts within their bounds are kept as they are.
platform::Question withinTextBounds(platform::Question question);

}  // namespace kestav::app
