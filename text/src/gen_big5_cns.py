#!/usr/bin/env python3
"""Writes big5_cns_table.inc: the Big5 <-> CNS 11643 range table and the two
order tables derived from it.

The rows below are the range table of the library's character model (Big5
range, plane, CNS range). Every row is checked against the rules of the two
character orders (valid codes, ranges of equal length, planes 1-16) and every
cell against glibc iconv(3) (BIG5 -> EUC-TW); the cells where iconv answers
differently are listed in a comment of the output, and the rows stand.

Run: python3 gen_big5_cns.py > big5_cns_table.inc
"""
import ctypes
import ctypes.util
import sys

ROWS = """
A140 A1F5 1 2121 2256; A1F6 A1F6 1 2258 2258; A1F7 A1F7 1 2257 2257; A1F8 A2AE 1 2259 234E; A2AF A3BF 1 2421 2570; A3C0 A3E0 1 4221 4241
A440 ACFD 1 4421 5322; ACFE ACFE 1 5753 5753; AD40 AFCF 1 5323 5752; AFD0 BBC7 1 5754 6B4F; BBC8 BE51 1 6B51 6F5B; BE52 BE52 1 6B50 6B50
BE53 C1AA 1 6F5C 7534; C1AB C2CA 1 7536 7736; C2CB C2CB 1 7535 7535; C2CC C360 1 7737 782C; C361 C3B8 1 782E 7863; C3B9 C3B9 1 7865 7865
C3BA C3BA 1 7864 7864; C3BB C455 1 7866 7961; C456 C456 1 782D 782D; C457 C67E 1 7962 7D4B; C6A1 C6AA 1 2621 262A; C6AB C6B4 1 262B 2634
C6B5 C6BE 1 2635 263E; C6BF C6C0 1 2723 2724; C6C1 C6C1 1 2726 2726; C6C2 C6C2 1 2728 2728; C6C3 C6C5 1 272D 272F; C6C6 C6C6 1 2734 2734
C6C7 C6C7 1 2737 2737; C6C8 C6C8 1 273A 273A; C6C9 C6C9 1 273C 273C; C6CA C6CA 1 2742 2742; C6CB C6CB 1 2747 2747; C6CC C6CC 1 274E 274E
C6CD C6CD 1 2753 2753; C6CE C6CF 1 2754 2755; C6D0 C6D1 1 2759 275A; C6D2 C6D2 1 2761 2761; C6D3 C6D3 1 2766 2766; C6D4 C6D5 1 2829 282A
C6D6 C6D6 1 2863 2863; C6D7 C6D7 1 286C 286C; C879 C879 4 2123 2123; C87B C87B 4 2124 2124; C87D C87D 4 212A 212A; C8A2 C8A2 4 2152 2152
C94A C94A 1 4442 4442; C940 C949 2 2121 212A; C94B C96B 2 212B 214B; C96C C9BD 2 214D 217C; C9BE C9BE 2 214C 214C; C9BF C9EC 2 217D 224C
C9ED CAF6 2 224E 2438; CAF7 CAF7 2 224D 224D; CAF8 D6CB 2 2439 376E; D6CC D6CC 2 3E63 3E63; D6CD D779 2 3770 387D; D77A D77A 2 3F6A 3F6A
D77B DADE 2 387E 3E62; DADF DADF 2 376F 376F; DAE0 DBA6 2 3E64 3F69; DBA7 DDFB 2 3F6B 4423; DDFC DDFC 2 4176 4176; DDFD E8A2 2 4424 554A
E8A3 E975 2 554C 5721; E976 EB5A 2 5723 5A27; EB5B EBF0 2 5A29 5B3E; EBF1 EBF1 2 554B 554B; EBF2 ECDD 2 5B3F 5C69; ECDE ECDE 2 5722 5722
ECDF EDA9 2 5C6A 5D73; EDAA EEEA 2 5D75 6038; EEEB EEEB 2 642F 642F; EEEC F055 2 6039 6242; F056 F056 2 5D74 5D74; F057 F0CA 2 6243 6336
F0CB F0CB 2 5A28 5A28; F0CC F162 2 6337 642E; F163 F16A 2 6430 6437; F16B F16B 2 6761 6761; F16C F267 2 6438 6572; F268 F268 2 6934 6934
F269 F2C2 2 6573 664C; F2C3 F374 2 664E 6760; F375 F465 2 6762 6933; F466 F4B4 2 6935 6961; F4B5 F4B5 2 664D 664D; F4B6 F4FC 2 6962 6A4A
F4FD F662 2 6A4C 6C51; F663 F663 2 6A4B 6A4B; F664 F976 2 6C52 7165; F977 F9C3 2 7167 7233; F9C4 F9C4 2 7166 7166; F9C5 F9C5 2 7234 7234
F9C6 F9C6 2 7240 7240; F9C7 F9D1 2 7235 723F; F9D2 F9D5 2 7241 7244; F9D6 F9D6 3 4337 4337; F9D7 F9D7 3 4F50 4F50; F9D8 F9D8 3 444E 444E
F9D9 F9D9 3 504A 504A; F9DA F9DA 3 2C5D 2C5D; F9DB F9DB 3 3D7E 3D7E; F9DC F9DC 3 4B5C 4B5C
"""

PLANE = 8836


def big5_order(code):
    b1, b2 = code >> 8, code & 0xFF
    if not (0xA1 <= b1 <= 0xFE):
        return -1
    if 0x40 <= b2 <= 0x7E:
        return (b1 - 0xA1) * 157 + (b2 - 0x40)
    if 0xA1 <= b2 <= 0xFE:
        return (b1 - 0xA1) * 157 + (b2 - 0x62)
    return -1


def big5_code(order):
    t = order % 157 + 0x40
    if t >= 0x7F:
        t += 0x22
    return ((order // 157 + 0xA1) << 8) | t


def cns_order(code):
    r, c = code >> 8, code & 0xFF
    if not (0x21 <= r <= 0x7E and 0x21 <= c <= 0x7E):
        return -1
    return (r - 0x21) * 94 + (c - 0x21)


def cns_code(order):
    return ((order // 94 + 0x21) << 8) | (order % 94 + 0x21)


def parse():
    rows = []
    for item in ROWS.replace("\n", ";").split(";"):
        f = item.split()
        if not f:
            continue
        b1, b2, plane, c1, c2 = int(f[0], 16), int(f[1], 16), int(f[2]), int(f[3], 16), int(f[4], 16)
        rows.append((b1, b2, c1, c2, plane))
    return rows


def check(rows):
    if len(rows) != 106:
        sys.exit("expected 106 rows, got %d" % len(rows))
    for b1, b2, c1, c2, plane in rows:
        ob1, ob2, oc1, oc2 = big5_order(b1), big5_order(b2), cns_order(c1), cns_order(c2)
        if min(ob1, ob2, oc1, oc2) < 0 or ob1 > ob2 or oc1 > oc2:
            sys.exit("row %04X-%04X: invalid code" % (b1, b2))
        if ob2 - ob1 != oc2 - oc1:
            sys.exit("row %04X-%04X: ranges of different length" % (b1, b2))
        if not 1 <= plane <= 16:
            sys.exit("row %04X-%04X: plane %d" % (b1, b2, plane))


class Iconv:
    def __init__(self, src, dst):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                               ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                               ctypes.POINTER(ctypes.c_size_t)]
        self.libc = libc
        self.cd = libc.iconv_open(dst.encode(), src.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            sys.exit("iconv_open %s -> %s failed" % (src, dst))

    def conv(self, data):
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(16)
        pin = ctypes.c_char_p(ctypes.addressof(inbuf))
        pout = ctypes.c_char_p(ctypes.addressof(out))
        nin, nout = ctypes.c_size_t(len(data)), ctypes.c_size_t(16)
        r = self.libc.iconv(self.cd, ctypes.byref(pin), ctypes.byref(nin), ctypes.byref(pout),
                            ctypes.byref(nout))
        if r == ctypes.c_size_t(-1).value or nin.value:
            return None
        return out.raw[:16 - nout.value]


def euc_tw(plane, code):
    pair = bytes([(code >> 8) | 0x80, (code & 0xFF) | 0x80])
    return pair if plane == 1 else bytes([0x8E, 0xA0 + plane]) + pair


def disagreements(rows):
    ic = Iconv("BIG5", "EUC-TW")
    cells = []
    for b1, b2, c1, c2, plane in rows:
        oc1 = cns_order(c1)
        for k in range(big5_order(b2) - big5_order(b1) + 1):
            big5 = big5_code(big5_order(b1) + k)
            ours = euc_tw(plane, cns_code(oc1 + k))
            theirs = ic.conv(bytes([big5 >> 8, big5 & 0xFF]))
            if theirs != ours:
                cells.append((big5, ours, theirs))
    return cells


def emit(rows, cells):
    out = sys.stdout
    out.write("// Generated by gen_big5_cns.py; do not edit.\n")
    out.write("// Cells where glibc iconv (BIG5 -> EUC-TW) differs from these rows"
              " (Big5: ours / iconv's):\n")
    for big5, ours, theirs in cells:
        out.write("//   %04X: %s / %s\n" % (big5, ours.hex().upper(),
                                            theirs.hex().upper() if theirs else "none"))
    out.write("\n// {first Big5, last Big5, first CNS, last CNS, plane}\n")
    out.write("QX_API extern const int32_t Big5CnsTable[106][5] = {\n")
    for b1, b2, c1, c2, plane in rows:
        out.write("    {0x%04X, 0x%04X, 0x%04X, 0x%04X, %d},\n" % (b1, b2, c1, c2, plane))
    out.write("};\n\n// {first Big5 order, last Big5 order, first CNS order, last CNS order, plane}\n")
    out.write("const int32_t qx__conv::Big5ToCnsTable[106][5] = {\n")
    for b1, b2, c1, c2, plane in rows:
        out.write("    {%d, %d, %d, %d, %d},\n" % (big5_order(b1), big5_order(b2), cns_order(c1),
                                                   cns_order(c2), plane))
    comb = []
    for b1, b2, c1, c2, plane in rows:
        base = (plane - 1) * PLANE
        comb.append((big5_order(b1), big5_order(b2), base + cns_order(c1), base + cns_order(c2)))
    last = [r for r in comb if r[0] == big5_order(0xC94A)]
    rest = sorted((r for r in comb if r[0] != big5_order(0xC94A)), key=lambda r: r[2])
    out.write("};\n\n// {first Big5 order, last Big5 order, first combined CNS order, last combined"
              " CNS order, 0},\n// by CNS order; the row of Big5 C94A (CNS 1-4442 again) last.\n")
    out.write("const int32_t qx__conv::CnsToBig5Table[106][5] = {\n")
    for r in rest + last:
        out.write("    {%d, %d, %d, %d, 0},\n" % r)
    out.write("};\n")


def main():
    rows = parse()
    check(rows)
    emit(rows, disagreements(rows))


if __name__ == "__main__":
    main()
