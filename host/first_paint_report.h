#pragma once

class QWidget;

namespace norv::host {

// With NORV_REPORT_FIRST_PAINT=1 in the environment, writes "first paint: <ms since the epoch>" to the
// console once `window` (or a widget in it) has been painted for the first time, so that start-up can be
// timed from outside. Does nothing otherwise.
void reportFirstPaint(QWidget& window);

}  // namespace norv::host
