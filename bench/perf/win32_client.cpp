// rz740_perf_win32: the Windows half of rz740_perf's wine section. It loads
// the simulated DLL (whose bench puts a controller behind a real Win32 serial
// link) and measures its query against a raw Win32 busy client on another
// COM port, in rotated rounds; it prints one line per client:
//   <client> <us per query> <CPU / wall> <1 when every query succeeded>
//
//   rz740_perf_win32 DLL SERIAL RAWPORT COUNT ROUNDS
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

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

HANDLE OpenRawPort(const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "\\\\.\\%s", name);
    HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return nullptr;
    COMMTIMEOUTS t = {MAXDWORD, 0, 0, 0, 5000};
    SetCommTimeouts(port, &t);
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

// The raw busy client: write, then ClearCommError and ReadFile until the
// prompt; with `purge`, it first discards both queues as the library does.
bool RawQuery(HANDLE port, bool purge) {
    static const char kQuery[] = "TACT1?\r";
    DWORD n = 0;
    if (purge) PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    if (!WriteFile(port, kQuery, sizeof kQuery - 1, &n, nullptr)) return false;
    double giveUp = Seconds() + 3;
    char bytes[256];
    while (Seconds() < giveUp) {
        DWORD errors = 0;
        COMSTAT status = {};
        if (!ClearCommError(port, &errors, &status)) return false;
        if (status.cbInQue == 0) continue;
        DWORD want = std::min<DWORD>(status.cbInQue, sizeof bytes), got = 0;
        if (!ReadFile(port, bytes, want, &got, nullptr)) return false;
        if (std::memchr(bytes, '>', got)) return true;
    }
    return false;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: rz740_perf_win32 DLL SERIAL RAWPORT COUNT ROUNDS\n");
        return 2;
    }
    int count = std::max(1, std::atoi(argv[4])), rounds = std::max(1, std::atoi(argv[5]));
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
    std::vector<std::function<Sample()>> clients = {
        [&] { return Measure(count, [&] { float v; return get(handle, 1, &v) == 0; }); },
        [&] { return Measure(count, [&] { return RawQuery(raw, false); }); },
        [&] { return Measure(count, [&] { return RawQuery(raw, true); }); }};
    constexpr int kClients = 3;
    std::vector<double> us[kClients], cpu[kClients];
    bool ok[kClients] = {true, true, true};
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < kClients; ++k) {
            int i = (r + k) % kClients;
            Sample s = clients[static_cast<std::size_t>(i)]();
            us[i].push_back(s.us);
            cpu[i].push_back(s.cpu);
            ok[i] = ok[i] && s.ok;
        }
    }
    const char* names[kClients] = {"library", "raw", "rawpurge"};
    for (int i = 0; i < kClients; ++i) std::printf("%s %.3f %.4f %d\n", names[i], Median(us[i]), Median(cpu[i]), ok[i] ? 1 : 0);
    return 0;
}
