// Child processes for the tool tests: pipes on all three standard streams,
// served by one poll loop so that large input and output cannot block.
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qxtest {

namespace {

// A name with a slash is returned as it is. Anything else is looked for along PATH and then in
// /usr/sbin and /sbin, and a name found nowhere comes back unchanged, so that execv reports it in
// the child.
std::string find_program(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string path = dirs.substr(start, colon - start) + "/" + name;
        // An empty entry is skipped, or it would test "/" + name; with PATH unset the list starts
        // with one.
        if (colon > start && access(path.c_str(), X_OK) == 0) return path;
        start = colon + 1;
    }
    return name;
}

} // namespace

ProcessResult run_process(const std::vector<std::string> &argv, const std::string &input) {
    ProcessResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    std::string path = find_program(argv[0]);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // If the child kept its copy of in[1], its standard input would never reach the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(path.c_str(), args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", path.c_str(), std::strerror(errno));
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // While the parent holds a write end, read never returns 0 and the loop below would not
    // finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN); // a child that stops reading must not end the test
    // A blocking write could stall on a full pipe while the child waits for its own output to be
    // read.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    int to_child = in[1];
    if (input.empty()) {
        close(to_child);
        to_child = -1;
    }
    int from_out = out[0], from_err = err[0];
    char buf[65536];
    while (from_out >= 0 || from_err >= 0) {
        // poll ignores a negative descriptor and leaves its revents 0, so closed streams may stay
        // in the array.
        pollfd fds[3] = {{to_child, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (to_child >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t n = write(to_child, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // A lasting error, such as EPIPE, counts as all written: the pipe is closed and the
            // output is still collected.
            if (n < 0 && errno != EAGAIN) written = input.size();
            if (written == input.size()) {
                close(to_child);
                to_child = -1;
            }
        }
        for (int k = 1; k < 3; ++k) {
            int &fd = k == 1 ? from_out : from_err;
            if (fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                (k == 1 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
    }
    if (to_child >= 0) close(to_child);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TempFile::TempFile(const std::string &name, const std::string &text) {
    const char *dir = std::getenv("TMPDIR");
    // The process id keeps parallel test processes apart; within one process, name must differ
    // between files alive together.
    path = std::string(dir != nullptr ? dir : "/tmp") + "/qxtools-" + std::to_string(getpid()) +
           "-" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

TempFile::~TempFile() { unlink(path.c_str()); }

} // namespace qxtest
