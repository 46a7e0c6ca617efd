// Every test program of the Windows build ends only once each thread it
// started has got through its start-up (or is gone).
//
// Under wine 8's 32-bit loader, ending a process while one of its threads is
// still starting kills the whole process with SIGSEGV: the starting thread
// takes the termination signal before its segment registers are saved, and
// the signal handler faults. GoogleTest starts such a thread a few
// milliseconds before many a short test ends: on Windows it gives the main
// thread a watcher as soon as the test touches its per-thread state
// (SCOPED_TRACE, a mock, a failed assertion). Under load that thread may not
// have run yet when the program returns from main.
//
// A thread is through its start-up once the loader has called this image's
// TLS callback for it (DLL_THREAD_ATTACH). A GoogleTest environment waits for
// that after the last test.
#pragma once

namespace rz740::test {

// Whether every thread of this process that started after the program was
// loaded, apart from the calling one, has got through its start-up or
// ended; polls until then, for at most limitMs.
bool WaitForStartingThreads(unsigned long limitMs);

} // namespace rz740::test
