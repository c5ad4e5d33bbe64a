#pragma once

#include <QtGlobal>
#include <algorithm>

namespace norv::richtext {

// A selection in document positions: where it was started (base) and where it ends (extent).
struct TextSelection {
    qsizetype baseOffset = 0;
    qsizetype extentOffset = 0;

    static TextSelection collapsed(qsizetype offset) { return {offset, offset}; }

    qsizetype start() const { return std::min(baseOffset, extentOffset); }
    qsizetype end() const { return std::max(baseOffset, extentOffset); }
    bool isCollapsed() const { return baseOffset == extentOffset; }
    bool isValid() const { return baseOffset >= 0 && extentOffset >= 0; }
    bool operator==(const TextSelection&) const = default;
};

}  // namespace norv::richtext
