// Half-width katakana widened to full-width Shift_JIS, with the voicing
// marks joined when the caller asks for it.
#include "conv_internal.h"

using namespace qx__conv;

namespace qx__conv {

// Index: byte - 0xA1. The voicing marks 0xDE and 0xDF become the spacing
// marks 0x814A and 0x814B.
const uint16_t han_zen[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

} // namespace qx__conv

namespace {

// The bytes from 0xB6 to 0xC4, from 0xCA to 0xCE and 0xB3 are the kana that have a voiced form; a
// mark after another byte stays a separate character.
bool takes_voiced(unsigned b1) { return in(b1, 0xB6, 0xC4) || in(b1, 0xCA, 0xCE) || b1 == 0xB3; }
bool takes_semi(unsigned b1) { return in(b1, 0xCA, 0xCE); }

} // namespace

// The caller has already moved *p past the kana in *b1, so *p points at what may be its mark: a
// bare byte in mode 5, a 0x8E pair in mode 4. Other modes never read *p.
extern "C" QX_API void han2zen(const unsigned char **p, int *b1, int *b2, int mode) {
    unsigned c1 = static_cast<unsigned>(*b1) & 0xFF;
    bool voiced = false, semi = false;
    if (mode == 5 || mode == 4) {
        const u8 *q = *p;
        unsigned mark;
        if (mode == 5) {
            mark = *q;
            *b2 = static_cast<int>(mark);
        } else if (q[0] == 0x8E) {
            mark = q[1];
            *b2 = static_cast<int>(mark);
        } else {
            mark = 0;
        }
        voiced = mark == 0xDE && takes_voiced(c1);
        semi = mark == 0xDF && takes_semi(c1);
        // Only a joined mark is consumed; otherwise *p stays put and the mark is left to be read
        // next.
        if (voiced || semi) *p = q + (mode == 5 ? 1 : 2);
    }
    // Outside this range *b1 is kept, and *b2 keeps the byte looked ahead at, if one was stored.
    if (in(c1, 0xA1, 0xDF)) {
        unsigned z = han_zen[c1 - 0xA1];
        *b1 = static_cast<int>(z >> 8);
        *b2 = static_cast<int>(z & 0xFF);
    }
    // Voiced and semi-voiced forms directly follow the plain one: 0xCA gives 0x836E, then 0x836F
    // with 0xDE or 0x8370 with 0xDF. 0xB3 (0x8345) is the exception, becoming 0x8394.
    int t = *b2;
    if (voiced) {
        if ((t >= 74 && t <= 103) || (t >= 110 && t <= 122))
            *b2 = t + 1;
        else if (*b1 == 0x83 && t == 0x45)
            *b2 = 0x94;
    } else if (semi && t >= 110 && t <= 122) {
        *b2 = t + 2;
    }
}
