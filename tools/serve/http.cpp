/*
 * Looks up headers and decodes query strings by plain scans over the text, with no stored state.
 * Header names are compared byte for byte, so callers pass them in lower case. QueryValue splits
 * before it decodes, so an encoded "&" or "=" stays part of its key or value.
 */
#include "serve/http.h"

namespace rz740ctl::serve {

std::size_t HttpRequest::Count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& header : headers) n += header.first == name ? 1 : 0;
    return n;
}

std::string HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return "";
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool PercentDecode(std::string_view text, std::string& out, bool plusIsSpace) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsSpace) {
            decoded += ' ';
        } else if (c != '%') {
            decoded += c;
        } else {
            // An escape needs two characters after the %: "%2F" gives 2 * 16 + 15 = 47, a slash,
            // while "%2" at the end fails.
            if (i + 2 >= text.size()) return false;
            int high = hex(text[i + 1]);
            int low = hex(text[i + 2]);
            if (high < 0 || low < 0) return false;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    // Written only on success, so out keeps its old content when decoding fails.
    out = std::move(decoded);
    return true;
}

bool QueryValue(std::string_view query, std::string_view name, std::string& value) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        std::size_t equals = item.find('=');
        std::string key;
        // The first matching key decides, even if its value is malformed; a key that cannot be
        // decoded is passed over. A bare "a" counts as present with an empty value.
        if (PercentDecode(item.substr(0, equals), key, true) && key == name) {
            std::string_view raw = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
            return PercentDecode(raw, value, true);
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return false;
}

} // namespace rz740ctl::serve
