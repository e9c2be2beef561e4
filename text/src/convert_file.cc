// Text files in another code set: lines and chunks read and written through
// the conversion entry point, and whole files converted into the native code
// set without leaving partial output behind.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "conv_internal.h"
#include "mb_internal.h"
#include "qx_alloc.h"
#include "qx_sys.h"

using namespace qx__conv;

namespace {

constexpr size_t kChunk = 21000;   // bytes read per step of a file conversion
constexpr size_t kOutSize = 63000; // converted bytes per step, terminator included

// Bytes that the converter of code set cs reads together at p, with the JIS
// shift state two; 0 when the unit does not end within the len bytes left.
size_t unit(const u8 *p, size_t len, CodeSet cs, int &two) {
    unsigned c = p[0];
    size_t n = 1;
    if (cs == QX_CS_JIS) {
        if (c == 0x1B) {
            if (len < 2) return 0;
            unsigned e = p[1];
            n = e == '$' || e == '(' ? 3 : 2;
            if (n > len) return 0;
            two = e == '$' || e == 'K';
            return n;
        }
        if (c == '\n' || c == '\r')
            two = 0;
        else if (two && c != 0)
            n = 2;
    } else {
        n = static_cast<size_t>(qx__cs::unit_len(c, qx__cs::classes(cs)));
    }
    return n <= len ? n : 0;
}

// Names a replacement beside the target path: path.PID.N.tmp.
void temp_name(void *path, char *out, size_t size) {
    static std::atomic<unsigned> counter{0};
    std::snprintf(out, size, "%s.%ld.%u.tmp", static_cast<const char *>(path),
                  static_cast<long>(::getpid()), counter.fetch_add(1));
}

// The target of a file conversion. A regular file that is replaced is
// written under a temporary name beside it and renamed over it at the end;
// appending remembers the old size; a failure restores what was there.
class Target {
  public:
    ~Target() { fail(); }

    bool open(const char *path, bool append) {
        if (std::strlen(path) >= sizeof path_ - 32) return false;
        std::strcpy(path_, path);
        struct stat st;
        bool exists = ::stat(path, &st) == 0;
        if (exists) { // write through a symbolic link to the file it names
            char real[PATH_MAX];
            if (::realpath(path, real) != nullptr && std::strlen(real) < sizeof path_ - 32)
                std::strcpy(path_, real);
        }
        if (append || (exists && !S_ISREG(st.st_mode))) {
            created_ = !exists;
            fd_ =
                ::open(path_, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
            if (fd_ < 0) return false;
            struct stat now;
            regular_ = ::fstat(fd_, &now) == 0 && S_ISREG(now.st_mode);
            old_size_ = regular_ ? now.st_size : 0;
            return true;
        }
        fd_ =
            qx__create_exclusive(temp_name, path_, temp_, sizeof temp_, O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        if (exists) { // the replacement keeps the file's owner and mode
            if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            }
            ::fchmod(fd_, st.st_mode & 07777);
        }
        return true;
    }

    bool write(const char *p, size_t n) {
        size_t written;
        return qx__write_all(fd_, p, n, &written) == 0;
    }

    bool commit() {
        int fd = fd_;
        fd_ = -1;
        bool ok = ::close(fd) == 0;
        if (ok && temp_[0] != 0) ok = ::rename(temp_, path_) == 0;
        if (ok) {
            temp_[0] = 0;
            return true;
        }
        fd_ = -2; // closed already: only the clean-up is left
        return false;
    }

  private:
    void fail() {
        if (fd_ == -1) return;
        if (temp_[0] != 0) {
            ::unlink(temp_);
        } else if (created_) {
            ::unlink(path_);
        } else if (regular_ && fd_ >= 0 && ::ftruncate(fd_, old_size_) != 0) {
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    char path_[PATH_MAX + 64] = {};
    char temp_[PATH_MAX + 96] = {};
    int fd_ = -1;
    bool created_ = false, regular_ = false;
    off_t old_size_ = 0;
};

bool same_file(int fd, const char *path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

ssize_t read_fd(void *fd, u8 *p, size_t n) { return qx__read_full(*static_cast<int *>(fd), p, n); }

bool write_target(void *t, const char *p, size_t n) {
    return static_cast<Target *>(t)->write(p, n);
}

} // namespace

namespace qx__conv {

bool convert_pieces(CodeSet from, CodeSet to, size_t chunk, u8 *in, char *out, const Pieces &io) {
    Routine conv = routine(from, to);
    int state = 0; // JIS shift state at the start of the next piece
    size_t carry = 0;
    for (;;) {
        ssize_t r = io.read(io.read_ctx, in + carry, chunk - carry);
        if (r < 0) return false;
        size_t total = carry + static_cast<size_t>(r);
        if (total == 0) return true;
        // The piece is decoded from the state at its start; the state at
        // the cut is the start of the next one.
        int start = state;
        size_t cut = total;
        if (total == chunk) { // the text may go on: cut before a split unit
            cut = chunk_cut(in, total, from, &state);
            if (cut == 0) cut = total;
        }
        u8 kept = in[cut];
        in[cut] = 0;
        if (from == QX_CS_JIS) {
            jis_decode(in, reinterpret_cast<u8 *>(out), to == QX_CS_EUC, &start);
        } else if (conv != nullptr) {
            conv(in, out);
        } else {
            std::memcpy(out, in, cut + 1);
        }
        in[cut] = kept;
        if (!io.write(io.write_ctx, out, std::strlen(out))) return false;
        carry = total - cut;
        std::memmove(in, in + cut, carry);
    }
}

size_t chunk_cut(const u8 *buf, size_t len, CodeSet cs, int *state) {
    int two = *state;
    size_t pos = 0;
    while (pos < len) {
        int next = two;
        size_t n = unit(buf + pos, len - pos, cs, next);
        if (n == 0) break;
        two = next;
        pos += n;
    }
    *state = two;
    return pos;
}

} // namespace qx__conv

unsigned mbfreadstringtype(unsigned char *buf, unsigned n, FILE *stream, CodeSet cs) {
    size_t r = std::fread(buf, 1, n, stream);
    buf[r] = 0;
    if (qx__mb_single() || r < n) return static_cast<unsigned>(r);
    size_t pos = 0, last = 0;
    while (pos < r) {
        last = pos;
        int len = mblenExt(reinterpret_cast<const char *>(buf + pos), 1, cs);
        pos += static_cast<size_t>(len > 0 ? len : 1);
    }
    if (pos <= r) return static_cast<unsigned>(r);
    long at = std::ftell(stream);
    if (at < 0 || std::fseek(stream, at - static_cast<long>(r - last), SEEK_SET) != 0)
        return static_cast<unsigned>(r); // not seekable: keep the cut character
    buf[last] = 0;
    return static_cast<unsigned>(last);
}

extern "C" {

QX_API unsigned mbfreadstring(unsigned char *buf, unsigned n, FILE *stream) {
    qx__mb_ready();
    return mbfreadstringtype(buf, n, stream, nativeCodeSet);
}

QX_API char *mbfgets(char *buf, int size, FILE *stream, CodeSet from) {
    if (buf == nullptr || size <= 0) return nullptr;
    if (qx__mb_single() || from == 0) return std::fgets(buf, size, stream);
    char *line = static_cast<char *>(qx__malloc(static_cast<size_t>(size)));
    if (line == nullptr) return nullptr;
    if (std::fgets(line, size, stream) == nullptr) {
        qx__free(line);
        return nullptr;
    }
    size_t len = std::strlen(line);
    char *conv = static_cast<char *>(qx__malloc(bound(from, nativeCodeSet, len)));
    if (conv == nullptr) {
        qx__free(line);
        return nullptr;
    }
    convertStrExt(reinterpret_cast<const unsigned char *>(line), from, conv, nativeCodeSet);
    unsigned k = mbstrncpyi(buf, conv, static_cast<unsigned>(size - 1));
    buf[k] = 0;
    qx__free(conv);
    qx__free(line);
    return buf;
}

QX_API int mbfputs(const char *s, FILE *stream, CodeSet to) {
    if (s == nullptr) return 0;
    if (qx__mb_single() || to == 0) return std::fputs(s, stream);
    size_t len = std::strlen(s);
    char *conv = static_cast<char *>(qx__malloc(bound(nativeCodeSet, to, len)));
    if (conv == nullptr) return -1;
    convertStrExt(reinterpret_cast<const unsigned char *>(s), nativeCodeSet, conv, to);
    int r = std::fputs(conv, stream);
    qx__free(conv);
    return r;
}

QX_API int mbconvertfile2native_ex(const char *src, const char *dst, int append, CodeSet from) {
    qx__mb_ready();
    if (src == nullptr || dst == nullptr || !IsConversionSupport(from, nativeCodeSet)) return 0;
    static_assert(kOutSize >= 2 * kChunk + 1, "every supported pair fits the output buffer");
    int in_fd = ::open(src, O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) return 0;
    bool ok = false;
    if (!same_file(in_fd, dst)) {
        u8 *in = static_cast<u8 *>(qx__malloc(kChunk + 1));
        char *out = static_cast<char *>(qx__malloc(kOutSize));
        Target t;
        if (in != nullptr && out != nullptr && t.open(dst, append != 0))
            ok = convert_pieces(from, nativeCodeSet, kChunk, in, out,
                                {&in_fd, read_fd, &t, write_target}) &&
                 t.commit();
        qx__free(out);
        qx__free(in);
    }
    ::close(in_fd);
    return ok ? 1 : 0;
}

} // extern "C"
