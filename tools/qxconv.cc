// qxconv: converts text between the code sets of qxsupport, names the
// Japanese encoding of a text and encodes text for mail, using only the
// public interface of the library.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conv_mail.h"
#include "conv_names.h"
#include "conv_stream.h"
#include "qx/qxmbutil.h"
#include "qx/qxrpc.h"

namespace {

constexpr char program_name[] = "qxconv";
constexpr size_t chunk_size = 65536;

constexpr char usage_text[] =
    "Usage: qxconv -f FROM -t TO [FILE...]\n"
    "       qxconv --detect [FILE...]\n"
    "       qxconv --mime-subject -f FROM [-t MAILSET] [FILE]\n"
    "       qxconv --qp [-f FROM -t TO] [FILE...]\n"
    "       qxconv --list | --help | --version\n"
    "\n"
    "  -f, --from NAME   code set of the input\n"
    "  -t, --to NAME     code set of the output\n"
    "      --detect      name the Japanese encoding of each input\n"
    "      --mime-subject  encode the input as a mail subject (encoded words;\n"
    "                    the mail code set defaults to the one FROM travels in)\n"
    "      --qp          encode the input quoted-printable, after converting it\n"
    "                    when -f and -t are given\n"
    "  -l, --list        list the code-set names and the conversions\n"
    "Reads standard input when no FILE (or \"-\") is given. Names ignore case.\n"
    "Exit status: 0 success, 1 failure, 2 bad usage.\n";

enum { exit_ok = 0, exit_failed = 1, exit_usage = 2 };
enum class Mode { convert, detect, subject, qp, list };

int usage_error(const std::string &why) {
    std::fprintf(stderr, "%s: %s\n%s", program_name, why.c_str(), usage_text);
    return exit_usage;
}

int failure(const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", program_name, what.c_str());
    return exit_failed;
}

// An input file ("-" is standard input), closed when done.
struct Input {
    std::string name;
    FILE *file = nullptr;
    explicit Input(const std::string &path) : name(path == "-" ? "(standard input)" : path) {
        file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    }
    ~Input() {
        if (file != nullptr && file != stdin) std::fclose(file);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    std::string error() const { return name + ": " + std::strerror(errno); }
};

bool write_out(const std::string &text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Feeds every input through sink(data, n, out) chunk by chunk, then
// end(out) after each input; both return false with a message on failure.
template <typename Sink, typename End>
int stream_inputs(const std::vector<std::string> &paths, Sink sink, End end) {
    std::vector<unsigned char> buf(chunk_size);
    std::string out;
    for (const std::string &path : paths) {
        Input in(path);
        if (in.file == nullptr) return failure(in.error());
        std::string why;
        for (;;) {
            size_t n = std::fread(buf.data(), 1, buf.size(), in.file);
            if (n == 0 && std::ferror(in.file)) return failure(in.error());
            if (n == 0) break;
            out.clear();
            bool ok = sink(buf.data(), n, out, why);
            if (!write_out(out))
                return failure(std::string("write error: ") + std::strerror(errno));
            if (!ok) return failure(in.name + ": " + why);
        }
        out.clear();
        bool ok = end(out, why);
        if (!write_out(out)) return failure(std::string("write error: ") + std::strerror(errno));
        if (!ok) return failure(in.name + ": " + why);
    }
    if (std::fflush(stdout) != 0)
        return failure(std::string("write error: ") + std::strerror(errno));
    return exit_ok;
}

int convert(const std::vector<std::string> &paths, CodeSet from, CodeSet to) {
    qxtools::StreamConverter conv(from, to);
    auto sink = [&](const unsigned char *p, size_t n, std::string &out, std::string &why) {
        bool ok = conv.feed(p, n, out);
        if (!ok) why = conv.error();
        return ok;
    };
    auto end = [&](std::string &out, std::string &why) {
        bool ok = conv.finish(out);
        if (!ok) why = conv.error();
        conv = qxtools::StreamConverter(from, to); // each input is a text of its own
        return ok;
    };
    return stream_inputs(paths, sink, end);
}

int quoted_printable(const std::vector<std::string> &paths, CodeSet from, CodeSet to) {
    qxtools::StreamConverter conv(from, to);
    qxtools::QpEncoder qp;
    std::string text;
    auto sink = [&](const unsigned char *p, size_t n, std::string &out, std::string &why) {
        text.clear();
        bool ok = conv.feed(p, n, text);
        if (!ok) why = conv.error();
        qp.feed(text.data(), text.size(), out);
        return ok;
    };
    auto end = [&](std::string &out, std::string &why) {
        text.clear();
        bool ok = conv.finish(text);
        if (!ok) why = conv.error();
        qp.feed(text.data(), text.size(), out);
        qp.finish(out);
        conv = qxtools::StreamConverter(from, to);
        qp = qxtools::QpEncoder();
        return ok;
    };
    return stream_inputs(paths, sink, end);
}

int subject(const std::vector<std::string> &paths, CodeSet from, CodeSet to) {
    if (paths.size() > 1) return usage_error("--mime-subject reads one input");
    Input in(paths[0]);
    if (in.file == nullptr) return failure(in.error());
    std::string text;
    std::vector<char> buf(4096);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in.file)) > 0) {
        text.append(buf.data(), n);
        if (text.size() > qxtools::max_subject + 2) break;
    }
    if (std::ferror(in.file)) return failure(in.error());
    // The line end of the subject line is not part of it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string out, why;
    if (!qxtools::encode_subject(text, from, to, out, why)) return failure(in.name + ": " + why);
    out += '\n';
    if (!write_out(out) || std::fflush(stdout) != 0)
        return failure(std::string("write error: ") + std::strerror(errno));
    return exit_ok;
}

const char *detected_name(CodeSet cs) {
    switch (cs) {
    case QX_CS_JIS: return "ISO-2022-JP";
    case QX_CS_EUC: return "EUC-JP";
    case QX_CS_SJIS: return "Shift_JIS";
    case QX_CS_EUC_OR_SJIS: return "EUC-JP or Shift_JIS";
    default: return "none";
    }
}

int detect(const std::vector<std::string> &paths) {
    for (const std::string &path : paths) {
        Input in(path);
        if (in.file == nullptr) return failure(in.error());
        CodeSet cs = DetectJPCodeType(in.file);
        if (std::ferror(in.file)) return failure(in.error());
        if (paths.size() > 1) std::printf("%s: ", in.name.c_str());
        std::printf("%s\n", detected_name(cs));
    }
    return std::fflush(stdout) == 0 ? exit_ok : failure("write error");
}

int print_version() {
    char text[128];
    std::printf("%s (qxsupport %s)\n%s\n", program_name, QX_TOOLS_VERSION,
                rpc_version(text, sizeof text));
    return exit_ok;
}

// A code set by name, or -1 after reporting the name.
CodeSet named(const char *name) {
    CodeSet cs = qxtools::code_set_by_name(name);
    if (cs < 0)
        std::fprintf(stderr, "%s: unknown code set %s (qxconv --list names them)\n", program_name,
                     name);
    return cs;
}

} // namespace

int main(int argc, char **argv) {
    enum { opt_detect = 256, opt_subject, opt_qp, opt_version };
    const option options[] = {
        {"from", required_argument, nullptr, 'f'},
        {"to", required_argument, nullptr, 't'},
        {"detect", no_argument, nullptr, opt_detect},
        {"mime-subject", no_argument, nullptr, opt_subject},
        {"qp", no_argument, nullptr, opt_qp},
        {"list", no_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, opt_version},
        {nullptr, 0, nullptr, 0},
    };
    const char *from_name = nullptr;
    const char *to_name = nullptr;
    Mode mode = Mode::convert;
    int modes = 0;
    bool help = false, version = false;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":f:t:lh", options, nullptr)) != -1) {
        switch (c) {
        case 'f': from_name = optarg; break;
        case 't': to_name = optarg; break;
        case 'l':
            mode = Mode::list;
            ++modes;
            break;
        case 'h': help = true; break;
        case opt_version: version = true; break;
        case opt_detect:
            mode = Mode::detect;
            ++modes;
            break;
        case opt_subject:
            mode = Mode::subject;
            ++modes;
            break;
        case opt_qp:
            mode = Mode::qp;
            ++modes;
            break;
        case ':':
            return usage_error(std::string("option -") + static_cast<char>(optopt) +
                               " needs a value");
        default:
            // optopt names an unknown short option; a long one is the
            // argument just read.
            return usage_error(std::string("unknown option ") +
                               (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                            : std::string(argv[optind - 1])));
        }
    }
    if (help) {
        std::fputs(usage_text, stdout);
        return exit_ok;
    }
    if (version) return print_version();
    if (modes > 1) return usage_error("choose one of --detect, --mime-subject, --qp and --list");
    std::vector<std::string> paths(argv + optind, argv + argc);
    if (paths.empty()) paths.push_back("-");

    switch (mode) {
    case Mode::list:
        if (from_name != nullptr || to_name != nullptr || optind != argc)
            return usage_error("--list takes no other arguments");
        qxtools::list_code_sets();
        return exit_ok;
    case Mode::detect:
        if (from_name != nullptr || to_name != nullptr)
            return usage_error("--detect takes no code sets");
        return detect(paths);
    case Mode::subject: {
        if (from_name == nullptr) return usage_error("--mime-subject needs -f");
        CodeSet from = named(from_name);
        if (from < 0) return exit_failed;
        CodeSet to = to_name != nullptr ? named(to_name) : mbGetCodeSetForMail(from);
        if (to < 0) return exit_failed;
        if (mbGetCodeSetForMail(to) != to)
            return failure(std::string(qxtools::code_set_label(to)) + " is not a mail code set");
        return subject(paths, from, to);
    }
    case Mode::qp:
    case Mode::convert: {
        if (mode == Mode::convert && (from_name == nullptr || to_name == nullptr))
            return usage_error("both -f FROM and -t TO are needed");
        if (from_name == nullptr) from_name = to_name;
        if (to_name == nullptr) to_name = from_name;
        // Without code sets the bytes are encoded as they are.
        if (from_name == nullptr) return quoted_printable(paths, QX_CS_WESTERN, QX_CS_WESTERN);
        CodeSet from = named(from_name);
        CodeSet to = from < 0 ? -1 : named(to_name);
        if (from < 0 || to < 0) return exit_failed;
        if (!qxtools::pair_supported(from, to))
            return failure(std::string("no conversion from ") + qxtools::code_set_label(from) +
                           " to " + qxtools::code_set_label(to));
        return mode == Mode::qp ? quoted_printable(paths, from, to) : convert(paths, from, to);
    }
    }
    return exit_failed;
}
