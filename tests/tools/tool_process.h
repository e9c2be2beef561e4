// Running a program as a child process with given input, collecting its
// output and exit status.
#ifndef QX_TESTS_TOOL_PROCESS_H
#define QX_TESTS_TOOL_PROCESS_H

#include <string>
#include <vector>

namespace qxtest {

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs argv[0] (a path, or a name looked up in PATH, /usr/sbin and /sbin)
// with the arguments, writing input to its standard input.
ProcessResult run_process(const std::vector<std::string> &argv, const std::string &input = "");

// A file holding text under the temporary directory, removed again at the
// end of its scope.
struct TempFile {
    std::string path;
    TempFile(const std::string &name, const std::string &text);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
};

} // namespace qxtest

#endif
