// The simulated library loaded at run time, and the bench files it runs on.
#pragma once

#include <string>
#include <vector>

namespace rz740::bench {

class SimLibrary {
public:
    explicit SimLibrary(const std::string& path);
    ~SimLibrary();
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr && list && open && close && getActualTemperature; }
    // Points the library at a bench file; the next List reads it.
    static void UseBench(const std::string& path);

    int (*list)(char*, int) = nullptr;
    int (*open)(const char*, int, int) = nullptr;
    int (*close)(int) = nullptr;
    int (*getActualTemperature)(int, int, float*) = nullptr;

private:
    void* handle_ = nullptr;
};

// One port of a generated bench: a controller with a serial number, behind a
// terminal (linePath) or an emulator (empty linePath).
struct BenchPort {
    std::string port;
    std::string serial;
    std::string linePath;
};

// Writes a bench with these ports; false when the file cannot be written.
bool WriteBench(const std::string& file, const std::vector<BenchPort>& ports);

// COM<first> ... with serial numbers BENCH<n>, behind the given terminals (or emulators).
std::vector<BenchPort> NumberedPorts(int count, const std::vector<std::string>& linePaths = {});

} // namespace rz740::bench
