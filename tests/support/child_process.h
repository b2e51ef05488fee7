#pragma once

#include <functional>

// Stories that change what belongs to the process for good (modules installed at the first player, the app's log
// callback, the global manager's start) run in a process of their own, so that the other tests of the program
// keep a process as they found it.

namespace brio::test {

/// Runs `story` in a child process and fails the calling test unless every assertion in it passed and it ran to
/// the end. The child writes each failure on its stderr, which the parent shows; a fatal assertion ends the story
/// there and counts as a failure.
///
/// The child is started anew ("threadsafe" death-test style) and runs the calling test from its start up to this
/// call, so the story may use the test's fixture. Call it once per test.
void expectCleanInChildProcess(const std::function<void()>& story);

}  // namespace brio::test
