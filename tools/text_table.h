// A plain text table with columns padded to their widest cell, and device
// texts made safe to print.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace rz740ctl {

class TextTable {
public:
    explicit TextTable(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void Print(std::ostream& out) const;

private:
    std::vector<std::vector<std::string>> rows_;
};

// A text from a device with its control characters (C0, DEL and the C1 range
// as UTF-8) and backslashes written as \xNN escapes, so that it cannot move the
// cursor, retitle the window or otherwise drive the terminal.
std::string Printable(std::string_view text);

// How many columns a text takes (UTF-8 continuation bytes take none).
std::size_t Columns(std::string_view text);

} // namespace rz740ctl
