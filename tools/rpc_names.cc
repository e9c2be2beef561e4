// Reading program names from the RPC program file.
#include "rpc_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qxtools {

bool parse_u32(const char *text, uint32_t *out) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t value = 0;
    size_t digits = 0;
    for (const char *p = text; *p != '\0'; ++p, ++digits) {
        // The digit count is tested before the multiplication, so value never exceeds 9999999999
        // and cannot wrap 64 bits. Leading zeros count as digits; signs and blanks are refused.
        if (*p < '0' || *p > '9' || digits == 10) return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    // 4294967295 passes and 4294967296 fails, leaving *out untouched.
    if (value > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

namespace {

// Splits line at blanks and tabs, stopping at a comment.
std::vector<std::string> words(const char *line) {
    std::vector<std::string> out;
    const char *p = line;
    while (*p != '\0' && *p != '#') {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        const char *start = p;
        while (*p != '\0' && *p != '#' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        // Trailing blanks or a "#" right after blanks leave p at start, and no empty word is
        // added.
        if (p > start) out.emplace_back(start, p);
    }
    return out;
}

void add_line(RpcNames &names, const char *line) {
    std::vector<std::string> w = words(line);
    uint32_t number = 0;
    if (w.size() < 2 || !parse_u32(w[1].c_str(), &number)) return;
    names.by_number.emplace(number, w[0]);
    // "portmapper 100000 portmap" maps both names to 100000, while by_number gets only
    // "portmapper".
    for (size_t i = 0; i < w.size(); ++i)
        if (i != 1) names.by_name.emplace(w[i], number);
}

} // namespace

RpcNames read_rpc_names(const char *path) {
    RpcNames names;
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) return names;
    char line[1024];
    bool skipping = false; // inside the rest of an over-long line
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // A last line may lack its newline, so end of file also completes it.
        bool complete = std::strchr(line, '\n') != nullptr || std::feof(file);
        if (!skipping && complete) add_line(names, line);
        // Updated after the test above: a 1500-byte line arrives as 1023 and 477 bytes, and the
        // second piece is dropped before skipping clears.
        skipping = !complete;
    }
    std::fclose(file);
    return names;
}

} // namespace qxtools
