// rz740_perf_win32: the Windows half of rz740_perf's wine section. It loads
// the simulated DLL (whose bench puts a controller behind a real Win32 serial
// link) and opens a raw port, prints "ready", then runs what rz740_perf asks
// on its standard input, one line each, so that the rounds, their order and
// the CPU of this process and of the wine server are rz740_perf's:
//   <client> <count>   ->   <us per query> <thread CPU / wall> <1 when every query succeeded>
// The clients: "library" (GetActualTemperature), "raw" (a busy loop on
// ClearCommError and ReadFile), "rawpurge" (the same, PurgeComm before each
// write, as the library does) and "rawfirstbyte" (PurgeComm, then the wait in
// a one-byte read under the read time-outs that return at the first byte).
//
//   rz740_perf_win32 DLL SERIAL RAWPORT
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

struct Sample {
    double us = 0, cpu = 0;
    bool ok = true;
};

double Seconds() {
    LARGE_INTEGER now, rate;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&rate);
    return static_cast<double>(now.QuadPart) / static_cast<double>(rate.QuadPart);
}

double ThreadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
}

Sample Measure(int count, const std::function<bool()>& query) {
    Sample s;
    for (int i = 0; i < 3; ++i) s.ok = query() && s.ok;
    double start = Seconds(), cpu = ThreadCpuSeconds();
    for (int i = 0; i < count; ++i) s.ok = query() && s.ok;
    double wall = Seconds() - start;
    s.us = wall * 1e6 / count;
    s.cpu = wall > 0 ? (ThreadCpuSeconds() - cpu) / wall : 0;
    return s;
}

void SetReadTimeouts(HANDLE port, DWORD firstByteBoundMs) {
    COMMTIMEOUTS t = {MAXDWORD, firstByteBoundMs ? MAXDWORD : 0, firstByteBoundMs, 0, 5000};
    SetCommTimeouts(port, &t);
}

HANDLE OpenRawPort(const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "\\\\.\\%s", name);
    HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return nullptr;
    SetReadTimeouts(port, 0);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port, &dcb);
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return port;
}

bool Write(HANDLE port, bool purge) {
    static const char kQuery[] = "TACT1?\r";
    DWORD n = 0;
    if (purge) PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return WriteFile(port, kQuery, sizeof kQuery - 1, &n, nullptr) && n == sizeof kQuery - 1;
}

// Reads what waits; true once the prompt came. Failure: false, failed set.
bool ReadWaiting(HANDLE port, bool& failed) {
    DWORD errors = 0;
    COMSTAT status = {};
    char bytes[256];
    if (!ClearCommError(port, &errors, &status)) return !(failed = true);
    if (status.cbInQue == 0) return false;
    DWORD want = std::min<DWORD>(status.cbInQue, sizeof bytes), got = 0;
    if (!ReadFile(port, bytes, want, &got, nullptr)) return !(failed = true);
    return std::memchr(bytes, '>', got) != nullptr;
}

// The raw busy client: write, then ClearCommError and ReadFile until the prompt.
bool RawQuery(HANDLE port, bool purge) {
    if (!Write(port, purge)) return false;
    double giveUp = Seconds() + 3;
    bool failed = false;
    while (Seconds() < giveUp)
        if (ReadWaiting(port, failed)) return true;
        else if (failed) return false;
    return false;
}

// The raw client that sleeps in a one-byte read until the reply's first byte.
bool FirstByteQuery(HANDLE port) {
    if (!Write(port, true)) return false;
    double giveUp = Seconds() + 3;
    bool failed = false;
    while (Seconds() < giveUp) {
        char first = 0;
        DWORD got = 0;
        if (!ReadFile(port, &first, 1, &got, nullptr)) return false;
        if (got == 1 && first == '>') return true;
        if (got == 1 && ReadWaiting(port, failed)) return true;
        if (failed) return false;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: rz740_perf_win32 DLL SERIAL RAWPORT\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    auto list = dll ? reinterpret_cast<int (*)(char*, int)>(reinterpret_cast<void*>(GetProcAddress(dll, "List"))) : nullptr;
    auto open = dll ? reinterpret_cast<int (*)(const char*, int, int)>(reinterpret_cast<void*>(GetProcAddress(dll, "Open"))) : nullptr;
    auto get = dll ? reinterpret_cast<int (*)(int, int, float*)>(reinterpret_cast<void*>(GetProcAddress(dll, "GetActualTemperature"))) : nullptr;
    char listing[1024] = {};
    int handle = list && open && get && list(listing, sizeof listing) >= 1 ? open(argv[2], 115200, 3) : -1;
    HANDLE raw = OpenRawPort(argv[3]);
    if (handle < 0 || raw == nullptr) {
        std::fprintf(stderr, "rz740_perf_win32: cannot open the controller (%d) or %s\n", handle, argv[3]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char client[32];
    int count = 0;
    while (std::scanf("%31s %d", client, &count) == 2) {
        std::string name = client;
        count = std::max(1, count);
        Sample s;
        SetReadTimeouts(raw, name == "rawfirstbyte" ? 1000 : 0);
        if (name == "library") s = Measure(count, [&] { float v; return get(handle, 1, &v) == 0; });
        else if (name == "raw") s = Measure(count, [&] { return RawQuery(raw, false); });
        else if (name == "rawpurge") s = Measure(count, [&] { return RawQuery(raw, true); });
        else if (name == "rawfirstbyte") s = Measure(count, [&] { return FirstByteQuery(raw); });
        else s.ok = false;
        std::printf("%.3f %.4f %d\n", s.us, s.cpu, s.ok ? 1 : 0);
        std::fflush(stdout);
    }
    return 0;
}
