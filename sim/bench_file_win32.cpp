// The bench file in the Windows build: refused unless it is a regular file,
// then read up to the bound.
#include "sim/bench_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace rz740::sim {

std::string ReadBenchFile(const std::string& path, std::string& text) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return "cannot be read";
    if (!std::filesystem::is_regular_file(status)) return "is not a regular file";
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return "cannot be read";
    if (size > kMaxBenchBytes) return BenchFileTooLarge();
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be read";
    text.assign(kMaxBenchBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return "cannot be read";
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text.size() > kMaxBenchBytes ? BenchFileTooLarge() : std::string{};
}

} // namespace rz740::sim
