#pragma once

#include <malloc.h>

namespace app {

// The C library gives a block above a threshold a mapping of its own, then raises the threshold to the
// size of each such block freed (up to 32 MB). Once a large output has been freed, a text that grows to
// megabytes lives in the heap instead, and each growth copies all of it (tens of milliseconds on the GUI
// thread); a block with its own mapping grows by remapping its pages. A fixed threshold keeps blocks of a
// megabyte and more mapped. Call it first thing in main.
inline void keepLargeBlocksMapped() {
    constexpr int kThresholdBytes = 1 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
}

}  // namespace app
