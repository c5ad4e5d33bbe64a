#pragma once

#include <QTextFormat>

namespace norv::markdown {

// Block property holding the block quote depth, for the view to draw the quote bars.
inline constexpr int kQuoteDepthProperty = QTextFormat::UserProperty + 1;

}  // namespace norv::markdown
