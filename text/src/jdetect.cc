// Which Japanese encoding a text file uses, judged from the byte values that
// only one of JIS, EUC-JP and Shift_JIS produces.
#include <cstdio>

#include "conv_internal.h"

using namespace qx__conv;

// Reads the stream byte by byte until a sequence settles the answer: 3 for JIS escapes, 4 for
// EUC-JP, 5 for Shift_JIS. A 6 means both of the last two still fit, so reading goes on and later
// bytes may replace it. The stream is left where reading stopped.
extern "C" QX_API CodeSet DetectJPCodeType(FILE *stream) {
    CodeSet answer = 0;
    int c;
    while ((answer == 0 || answer == 6) && (c = std::getc(stream)) != EOF) {
        unsigned b = static_cast<unsigned>(c);
        if (b == 0x1B) {
            // Bytes after ESC are consumed even when they match nothing, so ESC ( leaves the
            // answer as it was.
            int e = std::getc(stream);
            if (e == '$') {
                int f = std::getc(stream);
                if (f == 'B' || f == '@') answer = 3;
            } else if (e == 'K') {
                answer = 3;
            }
        } else if (in(b, 0x81, 0x8D) || in(b, 0x8F, 0x9F)) {
            answer = 5;
        } else if (b == 0x8E) {
            int e = std::getc(stream);
            if (e == EOF) break;
            unsigned t = static_cast<unsigned>(e);
            // After 0x8E, a second byte of 0xA1-0xDF fits both encodings: 8E B1 gives 6, while 8E
            // 41 gives 5.
            if (in(t, 0x40, 0x7E) || in(t, 0x80, 0xA0) || in(t, 0xE0, 0xFC))
                answer = 5;
            else if (in(t, 0xA1, 0xDF))
                answer = 6;
        } else if (in(b, 0xA1, 0xDF)) {
            int e = std::getc(stream);
            if (e == EOF) break;
            unsigned t = static_cast<unsigned>(e);
            if (in(t, 0xF0, 0xFE)) {
                answer = 4;
            } else if (in(t, 0xA1, 0xDF)) {
                answer = 6;
            } else if (in(t, 0xE0, 0xEF)) {
                // Both a Shift_JIS lead byte and an EUC-JP byte: the bytes
                // that follow, up to the next one below 0x40, decide.
                answer = 6;
                // For B1 E0 83, the 0x83 turns the tentative 6 into 5; a line end stops the scan
                // with 6 kept.
                while (answer == 6 && (e = std::getc(stream)) != EOF && e >= 0x40) {
                    if (in(static_cast<unsigned>(e), 0x81, 0x8D) ||
                        in(static_cast<unsigned>(e), 0x8F, 0x9F))
                        answer = 5;
                    else if (in(static_cast<unsigned>(e), 0xFD, 0xFE))
                        answer = 4;
                }
            } else if (t <= 0x9F) {
                // A low second byte rules out an EUC-JP pair, as in B1 41.
                answer = 5;
            }
        } else if (in(b, 0xF0, 0xFE)) {
            answer = 4;
        } else if (in(b, 0xE0, 0xEF)) {
            int e = std::getc(stream);
            if (e == EOF) break;
            unsigned t = static_cast<unsigned>(e);
            if (in(t, 0x40, 0x7E) || in(t, 0x80, 0xA0))
                answer = 5;
            else if (in(t, 0xFD, 0xFE))
                answer = 4;
            else if (in(t, 0xA1, 0xFC))
                answer = 6;
        }
    }
    // Still 0 when no byte gave evidence, as with plain ASCII.
    return answer;
}
