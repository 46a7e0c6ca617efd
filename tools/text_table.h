// A plain text table with columns padded to their widest cell.
#pragma once

#include <ostream>
#include <string>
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

// Text with JSON's escapes, in quotes.
std::string JsonString(const std::string& text);

} // namespace rz740ctl
