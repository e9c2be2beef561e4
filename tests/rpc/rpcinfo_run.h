// Runs the system's rpcinfo as a peer of the tests: its exit status and what
// it wrote to standard output and error.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace rpcinfo_run {

// Where the system's rpcinfo is installed, or null.
inline const char *path() {
    for (const char *p : {"/usr/sbin/rpcinfo", "/sbin/rpcinfo", "/usr/bin/rpcinfo"})
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

struct Output {
    int status; // exit status, -1 when it did not run or end normally
    std::string out;
};

// rpcinfo with the arguments, its standard output and error collected.
inline Output run(std::vector<std::string> args) {
    Output r{-1, ""};
    const char *rpcinfo = path();
    int p[2];
    if (rpcinfo == nullptr || pipe(p) != 0) return r;
    args.insert(args.begin(), rpcinfo);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    posix_spawn_file_actions_addclose(&fa, p[1]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, rpcinfo, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

} // namespace rpcinfo_run
