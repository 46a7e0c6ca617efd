// A plain text table with columns padded to their widest cell.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "rz740/client/text.h"

namespace rz740ctl {

using rz740::client::Printable;

class TextTable {
public:
    explicit TextTable(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void Print(std::ostream& out) const;

private:
    std::vector<std::vector<std::string>> rows_;
};

// How many columns a text takes (UTF-8 continuation bytes take none).
std::size_t Columns(std::string_view text);

} // namespace rz740ctl
