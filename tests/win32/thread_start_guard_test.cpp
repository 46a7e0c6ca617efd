// The end-of-program wait of the Windows test programs: it sees a thread that
// has not started yet, and lets go once the loader has started it.
#include <gtest/gtest.h>

#include <windows.h>

#include "thread_start_guard.h"

namespace rz740::test {
namespace {

DWORD WINAPI WaitForEvent(LPVOID event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

TEST(ThreadStartGuard, WaitsForAThreadUntilItHasStarted) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, go, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);

    EXPECT_FALSE(WaitForStartingThreads(0)) << "a thread created suspended passes as started";
    ResumeThread(thread);
    EXPECT_TRUE(WaitForStartingThreads(60000)) << "the resumed thread never passes as started";

    SetEvent(go);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(go);
}

} // namespace
} // namespace rz740::test
