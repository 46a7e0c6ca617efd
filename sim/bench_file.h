// Reading a bench file (or a state file that a bench names) without trusting
// what its path names: a FIFO would block the refresh and a device such as
// /dev/zero would never end, so only a regular file of bounded size is read.
#pragma once

#include <cstddef>
#include <string>

namespace rz740::sim {

// Far more than any bench needs.
constexpr std::size_t kMaxBenchBytes = 8 * 1024 * 1024;

// Reads the whole file into text. Empty when it worked; otherwise what is
// wrong with it: "cannot be read", "is not a regular file" or "is larger than ...".
// Defined by bench_file_posix.cpp or bench_file_win32.cpp.
std::string ReadBenchFile(const std::string& path, std::string& text);

// The fault of a file over kMaxBenchBytes.
inline std::string BenchFileTooLarge() { return "is larger than " + std::to_string(kMaxBenchBytes) + " bytes"; }

} // namespace rz740::sim
