#pragma once

namespace norv::host {

// With NORV_TEST_DRIVER=1 the program takes commands on its standard input, one per line, and answers each
// on its standard output: the scenario tests drive the real program through it (sign in, open and edit a
// note, answer the recovery dialog or click past it) and bench/idle_cpu shows it idle (a note's content, the
// graph, a canvas, a PDF). Without the variable nothing happens.
void startTestDriver();

}  // namespace norv::host
