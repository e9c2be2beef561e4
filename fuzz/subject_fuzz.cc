// Mail subjects from arbitrary text: ISO-2022-JP text as Base64 words and
// Shift_JIS, EUC-JP and Big5 subjects for mail, each into a buffer of the
// documented size; no encoded word may be longer than 75 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qx/qxmbutil.h"

namespace {

void check_words(const char *s) {
    for (const char *p = s; (p = std::strstr(p, "=?")) != nullptr;) {
        const char *q = std::strchr(p + 2, '?');       // after the charset
        if (q != nullptr) q = std::strchr(q + 1, '?'); // after B or Q
        const char *end = q != nullptr ? std::strstr(q + 1, "?=") : nullptr;
        if (end == nullptr) std::abort();
        if (end + 2 - p > 75) std::abort();
        p = end + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str()));
    // convertSubjectToBase64 copies the text before the first escape as it
    // is: its words are checked only where that text cannot look like one.
    bool plain = text.find("=?") == std::string::npos && text.find("?=") == std::string::npos;
    const char name[] = "iso-2022-jp";
    std::vector<char> b64((std::strlen(name) + 18) * (text.size() + 1));
    convertSubjectToBase64(b64.data(), reinterpret_cast<const unsigned char *>(text.c_str()), name);
    if (plain) check_words(b64.data());

    const CodeSet pairs[][2] = {{3, 5}, {3, 4}, {3, 3}, {9, 9}, {14, 23}};
    std::vector<char> mail(160 * text.size() + 256);
    for (const auto &p : pairs) {
        convertSubjectForMail(mail.data(), text.c_str(), p[0], p[1]);
        check_words(mail.data());
    }
    return 0;
}
