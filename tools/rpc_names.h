// Names of RPC programs, read from a file in the layout of /etc/rpc.
#ifndef QX_TOOLS_RPC_NAMES_H
#define QX_TOOLS_RPC_NAMES_H

#include <cstdint>
#include <map>
#include <string>

namespace qxtools {

// Program names by number (the first name a number is given) and numbers by
// name and alias (the first number a name is given).
struct RpcNames {
    std::map<uint32_t, std::string> by_number;
    std::map<std::string, uint32_t> by_name;
};

// Reads path: each line holds a name, a decimal program number and any
// aliases, separated by blanks or tabs; "#" starts a comment. Lines without
// a valid number, and lines longer than 1023 bytes, are skipped. A missing
// or unreadable file gives empty tables.
RpcNames read_rpc_names(const char *path);

// A decimal number of 1 to 10 digits that fits 32 bits, into *out.
bool parse_u32(const char *text, uint32_t *out);

} // namespace qxtools

#endif
