#!/usr/bin/env python3
"""Times Python's quopri on the bytes mime_bench encodes and decodes, then
runs mime_bench on the same file, so both figures come from one run.

usage: mime_bench.py PATH/TO/mime_bench [benchmark options...]
"""
import os
import quopri
import subprocess
import sys
import tempfile
import time

SIZE = 10 << 20
PIECE = (b"Dear customer, the invoice =42 is due on 12.3.\r\n"
         b"Caf\xe9 cr\xe8me \xfc\xdf and tabs\there.\r\n")


def body():
    data = PIECE * (SIZE // len(PIECE) + 1)
    return data[:SIZE]


def best(fn, rounds=3):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    data = body()
    encoded = quopri.encodestring(data)
    assert quopri.decodestring(encoded) == data
    mib = len(data) / float(1 << 20)
    enc = best(lambda: quopri.encodestring(data))
    dec = best(lambda: quopri.decodestring(encoded))
    print("python quopri encode: %8.1f MiB/s" % (mib / enc))
    print("python quopri decode: %8.1f MiB/s" % (mib / dec))
    sys.stdout.flush()
    with tempfile.NamedTemporaryFile(suffix=".body") as f:
        f.write(data)
        f.flush()
        env = dict(os.environ, QX_MIME_BENCH_INPUT=f.name)
        subprocess.run([sys.argv[1]] + sys.argv[2:], env=env, check=True)


if __name__ == "__main__":
    main()
