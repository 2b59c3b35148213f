#pragma once
// The checks of the rules "called on the main thread only" and "runs on the
// tagging thread": made in debug builds and under the test suite
// (BRISOLA_TESTING=1), never in users' runs.

namespace ThreadCheck {

// Whether this process checks its threads.
bool isActive();

// Stops the program with a line naming the caller and the thread it should
// have been called on.
[[noreturn]] void failed(const char* caller, const char* thread);

} // namespace ThreadCheck
