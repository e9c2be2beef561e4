// Currency detail lists as text: the count, then code and value of each
// entry, every field closed by a backslash.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "qx/qxmbutil.h"
#include "qx/qxos.h"
#include "qx_alloc.h"

namespace {

constexpr char separator = '\\';
constexpr size_t code_bytes = sizeof(CurrencyDetail{}.code) - 1; // 3 and a NUL

// The code field out (code_bytes and a NUL) from the first len bytes of src,
// shortened without cutting a character.
void put_code(const char *src, size_t len, char *out) {
    char whole[16] = {}; // enough for the code and the longest character after it
    std::memcpy(whole, src, len < sizeof whole - 1 ? len : sizeof whole - 1);
    mbstrncpy(out, whole, static_cast<int>(code_bytes));
    out[code_bytes] = '\0';
}

// The unsigned decimal number of the leading digits in [p, end), saturated.
uint32_t leading_count(const char *p, const char *end) {
    uint64_t n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        if (n > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(n);
}

// The signed decimal number at the start of [p, end), saturated to 32 bits.
int32_t leading_value(const char *p, const char *end) {
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int64_t n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > static_cast<int64_t>(INT32_MAX) + 1) break;
    }
    if (negative) n = -n;
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// Appends one formatted field to buf at *at, keeping a NUL inside size.
template <typename... Args>
bool put_field(char *buf, unsigned size, unsigned *at, const char *format, Args... args) {
    unsigned room = size - *at;
    int n = std::snprintf(buf + *at, room, format, args...);
    if (n < 0 || static_cast<unsigned>(n) >= room) return false;
    *at += static_cast<unsigned>(n);
    return true;
}

} // namespace

extern "C" {

QX_API int QXCurrencyDetailListToText(const CurrencyDetailList *list, unsigned *pos, unsigned size,
                                      char *buf) {
    if (buf != nullptr) std::memset(buf, 0, size);
    if (list == nullptr) return 0;
    if (buf == nullptr || pos == nullptr) return QX_CURRENCY_NO_ROOM;
    if (*pos >= size || size - *pos <= 5) return QX_CURRENCY_NO_ROOM;
    if (list->count != 0 && list->details == nullptr) return QX_CURRENCY_NO_ROOM;
    unsigned at = *pos;
    bool fits = put_field(buf, size, &at, "%" PRIu32 "%c", list->count, separator);
    for (uint32_t i = 0; fits && i < list->count; ++i) {
        char code[code_bytes + 1];
        put_code(list->details[i].code, strnlen(list->details[i].code, code_bytes + 1), code);
        fits = put_field(buf, size, &at, "%s%c%" PRId32 "%c", code, separator,
                         list->details[i].value, separator);
    }
    if (!fits) {
        std::memset(buf + *pos, 0, size - *pos);
        return QX_CURRENCY_NO_ROOM;
    }
    *pos = at;
    return 0;
}

QX_API int LoadCurrencyDetailList(const char *text, CurrencyDetailList *list) {
    if (list == nullptr) return QX_CURRENCY_NO_SEPARATOR;
    list->count = 0;
    list->details = nullptr;
    if (text == nullptr) return QX_CURRENCY_NO_SEPARATOR;
    const char *first = std::strchr(text, separator);
    if (first == nullptr) return QX_CURRENCY_NO_SEPARATOR;
    uint32_t wanted = leading_count(text, first);

    // Only entries whose two fields are both closed count, so the array is
    // never larger than the text can fill.
    uint32_t complete = 0;
    for (const char *p = first + 1; complete < wanted; ++complete) {
        const char *code_end = std::strchr(p, separator);
        if (code_end == nullptr) break;
        const char *value_end = std::strchr(code_end + 1, separator);
        if (value_end == nullptr) break;
        p = value_end + 1;
    }
    if (complete == 0) return 0;

    auto *details = static_cast<CurrencyDetail *>(qx__calloc(complete, sizeof(CurrencyDetail)));
    if (details == nullptr) return QX_CURRENCY_NO_MEMORY;
    const char *p = first + 1;
    for (uint32_t i = 0; i < complete; ++i) {
        const char *code_end = std::strchr(p, separator);
        const char *value_end = std::strchr(code_end + 1, separator);
        put_code(p, static_cast<size_t>(code_end - p), details[i].code);
        details[i].value = leading_value(code_end + 1, value_end);
        p = value_end + 1;
    }
    list->count = complete;
    list->details = details;
    return 0;
}

} // extern "C"
