// Shared pieces of the XDR tests: wire bytes written as units, memory
// streams, and a memory stream whose x_inline always refuses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "qx/qxrpc.h"

using Bytes = std::vector<unsigned char>;

// Big-endian units, the way they appear on the wire.
inline Bytes units(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) {
        b.push_back(static_cast<unsigned char>(v >> 24));
        b.push_back(static_cast<unsigned char>(v >> 16));
        b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v));
    }
    return b;
}

// Raw bytes; parentheses keep the commas out of the test macros.
inline Bytes raw(std::initializer_list<unsigned char> b) { return Bytes(b); }

inline Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes text_bytes(const char *s, size_t n) {
    return Bytes(reinterpret_cast<const unsigned char *>(s),
                 reinterpret_cast<const unsigned char *>(s) + n);
}

// A memory stream over its own buffer. With inline_ok false its x_inline
// refuses, which drives the filters down their unit-by-unit paths (and
// makes the stream one whose length the decoders do not know).
class MemStream {
  public:
    MemStream(enum xdr_op op, size_t size, bool inline_ok = true, SLRPC *inst = nullptr)
        : buf_(new char[size]) {
        if (size != 0) std::memset(buf_.get(), 0x55, size);
        slxdrmem_create(inst, &x, buf_.get(), static_cast<uint32_t>(size), op);
        wrap(inline_ok);
    }
    MemStream(const Bytes &input, bool inline_ok = true, SLRPC *inst = nullptr)
        : buf_(new char[input.size()]) {
        if (!input.empty()) std::memcpy(buf_.get(), input.data(), input.size());
        slxdrmem_create(inst, &x, buf_.get(), static_cast<uint32_t>(input.size()), XDR_DECODE);
        wrap(inline_ok);
    }
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;

    // The bytes written so far.
    Bytes written() const {
        const auto *p = reinterpret_cast<const unsigned char *>(buf_.get());
        return Bytes(p, p + (x.x_private - buf_.get()));
    }
    uint32_t pos() { return XDR_GETPOS(&x); }

    XDR x{};

  private:
    void wrap(bool inline_ok) {
        if (inline_ok) return;
        ops_ = *x.x_ops;
        ops_.x_inline = [](XDR *, uint32_t) -> int32_t * { return nullptr; };
        x.x_ops = &ops_;
    }
    // Exactly as large as asked, so the sanitizer sees any overrun.
    std::unique_ptr<char[]> buf_;
    xdr_ops ops_{};
};
