// Quoted-printable text from a mail: decoded from arbitrary bytes into a
// buffer of exactly the documented size; and any text encoded and decoded
// again must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qx/qxmbutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str())); // up to the first NUL
    const auto *src = reinterpret_cast<const unsigned char *>(text.c_str());
    std::vector<char> out(text.size() + 1);
    convertFromQuotedPrintable(out.data(), src);
    if (std::strlen(out.data()) > text.size()) std::abort();

    std::vector<char> qp(4 * text.size() + 1);
    convertToQuotedPrintable(qp.data(), src);
    std::vector<char> back(std::strlen(qp.data()) + 1);
    convertFromQuotedPrintable(back.data(), reinterpret_cast<const unsigned char *>(qp.data()));
    if (text != back.data()) std::abort();
    return 0;
}
