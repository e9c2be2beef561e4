// Independent readers of what the mail and XML encoders write: a command
// (python3, xmllint) run on files that hold the bytes under test.
#ifndef QX_TESTS_TEXT_READER_UTIL_H
#define QX_TESTS_TEXT_READER_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qxtest {

// A file with the given bytes, removed again at the end of the scope.
class TempFile {
  public:
    explicit TempFile(const std::string &bytes) {
        char name[] = "/tmp/qx_reader_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            path_ = name;
            ssize_t w = write(fd, bytes.data(), bytes.size());
            ok_ = w == static_cast<ssize_t>(bytes.size());
            close(fd);
        }
    }
    ~TempFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &path() const { return path_; }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

struct Run {
    int status = -1; // exit status, -1 when the command could not run
    std::string out; // standard output and error
};

// Runs a shell command line and collects what it prints.
inline Run run(const std::string &command) {
    Run r;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs a Python program given as text with the files as its arguments.
inline Run python(const std::string &program, const std::vector<const TempFile *> &files) {
    TempFile prog(program);
    std::string cmd = "python3 " + prog.path();
    for (const TempFile *f : files)
        cmd += " " + f->path();
    return run(cmd);
}

} // namespace qxtest

#endif
