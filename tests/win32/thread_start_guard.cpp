#include "thread_start_guard.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace rz740::test {
namespace {

// The threads that are through their start-up and still running; a slot
// holds a thread id or 0. Constant-initialised, so the callback may run
// before any constructor of this program.
constexpr int kSlots = 256;
std::atomic<DWORD> started[kSlots];

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
    const DWORD self = GetCurrentThreadId();
    if (reason == DLL_THREAD_ATTACH) {
        for (std::atomic<DWORD>& slot : started) {
            DWORD empty = 0;
            if (slot.compare_exchange_strong(empty, self)) return;
        }
    } else if (reason == DLL_THREAD_DETACH) {
        // Its id may be given to a new thread once it has ended.
        for (std::atomic<DWORD>& slot : started) {
            DWORD mine = self;
            if (slot.compare_exchange_strong(mine, 0)) return;
        }
    }
}

// The loader calls the image's TLS callbacks, in section order, for every
// thread that starts and ends.
__attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK kThreadEventCallback = OnThreadEvent;

bool Started(DWORD id) {
    return std::any_of(std::begin(started), std::end(started),
                       [id](const std::atomic<DWORD>& slot) { return slot.load() == id; });
}

std::vector<DWORD> ThreadsOfThisProcess() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// Threads the system starts while it loads the program (Windows' loader
// workers) never run the TLS callbacks: those present before the tests are
// not waited for.
const std::vector<DWORD>& ThreadsAtLoad() {
    static const std::vector<DWORD> ids = ThreadsOfThisProcess();
    return ids;
}

bool AnyStarting() {
    const DWORD self = GetCurrentThreadId();
    const std::vector<DWORD>& atLoad = ThreadsAtLoad();
    for (DWORD id : ThreadsOfThisProcess())
        if (id != self && std::find(atLoad.begin(), atLoad.end(), id) == atLoad.end() && !Started(id))
            return true;
    return false;
}

class WaitAtTheEnd : public ::testing::Environment {
public:
    // Long enough for a thread on a loaded machine; a thread that never
    // starts (created suspended and left so) costs this once, at the end.
    static constexpr unsigned long kLimitMs = 20000;

    void TearDown() override { WaitForStartingThreads(kLimitMs); }
};

const bool kLoaded = [] {
    ThreadsAtLoad();
    ::testing::AddGlobalTestEnvironment(new WaitAtTheEnd);
    return true;
}();

} // namespace

bool WaitForStartingThreads(unsigned long limitMs) {
    constexpr unsigned long kPollMs = 2;
    for (unsigned long waited = 0;; waited += kPollMs) {
        if (!AnyStarting()) return true;
        if (waited >= limitMs) return false;
        Sleep(kPollMs);
    }
}

} // namespace rz740::test
