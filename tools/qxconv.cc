// qxconv: converts text between the code sets of qxsupport, names the
// Japanese encoding of a text and encodes text for mail, using only the
// public interface of the library.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conv_detect.h"
#include "conv_iconv.h"
#include "conv_mail.h"
#include "conv_names.h"
#include "conv_stream.h"
#include "qx/qxmbutil.h"
#include "qx/qxrpc.h"

namespace {

// Options choose one mode, and main checks that the other arguments fit it before calling the
// mode's function, whose result becomes the exit status. Conversion and quoted-printable output
// share stream_inputs, which reads inputs in chunks and hands them to a sink and an end callback;
// these drive a Pipeline of one or two stages, with QpEncoder behind it for --qp. Subject encoding
// and detection read a bounded amount of input themselves. Converted and encoded text leaves
// through the shared output stream, which main redirects before streaming starts. Faults inside
// the stages come back as false with a reason, which is reported through failure.
constexpr char program_name[] = "qxconv";
constexpr size_t chunk_size = 65536;

constexpr char usage_text[] =
    "Usage: qxconv -f FROM -t TO [-c] [-o FILE] [--jis-roman=ascii|jis] [FILE...]\n"
    "       qxconv --detect [FILE...]\n"
    "       qxconv --mime-subject -f FROM [-t MAILSET] [FILE]\n"
    "       qxconv --qp [-f FROM -t TO] [-o FILE] [FILE...]\n"
    "       qxconv --list | --help | --version\n"
    "\n"
    "  -f, --from NAME   code set of the input\n"
    "  -t, --to NAME     code set of the output (UTF-8 through iconv(3))\n"
    "  -c                drop characters that cannot be converted, and go on\n"
    "  -o, --output FILE write the output to FILE\n"
    "      --jis-roman=ascii  end two-byte ISO-2022-JP text with ESC ( B, not ESC ( J\n"
    "      --detect      name the Japanese encoding of each input, or say\n"
    "                    \"not Japanese\" (exit status 1)\n"
    "      --mime-subject  encode the input as a mail subject (encoded words;\n"
    "                    the mail code set defaults to the one FROM travels in)\n"
    "      --qp          encode the input quoted-printable, after converting it\n"
    "                    when -f and -t are given\n"
    "  -l, --list        list the code-set names and the conversions\n"
    "Reads standard input when no FILE (or \"-\") is given. Names ignore case.\n"
    "Exit status: 0 success, 1 failure (an input that cannot be read does not\n"
    "stop the others), 2 bad usage.\n";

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
        // stdin is left open, as "-" may stand in the list more than once.
        if (file != nullptr && file != stdin) std::fclose(file);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    // Call this straight after the failing call, as it reads errno when it runs.
    std::string error() const { return name + ": " + std::strerror(errno); }
};

// Where the output goes: standard output or the file of -o.
FILE *output = stdout;

bool write_out(const std::string &text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), output) == text.size();
}

// Feeds every input through sink(data, n, out) chunk by chunk, then
// end(out) after each input; both return false with a message on failure,
// which ends the run. An input that cannot be read is reported and the
// next one taken; the exit status is then 1.
template <typename Sink, typename End>
int stream_inputs(const std::vector<std::string> &paths, Sink sink, End end) {
    std::vector<unsigned char> buf(chunk_size);
    std::string out;
    int status = exit_ok;
    for (const std::string &path : paths) {
        Input in(path);
        if (in.file == nullptr) {
            // status is not set back later, so one unreadable input makes the exit status 1 even
            // when the rest succeed.
            status = failure(in.error());
            continue;
        }
        std::string why;
        bool unreadable = false;
        for (;;) {
            size_t n = std::fread(buf.data(), 1, buf.size(), in.file);
            // Bytes read before an error go through sink first: the stream's error flag stays set
            // and is looked at when a read returns nothing.
            if (n == 0 && std::ferror(in.file)) {
                status = failure(in.error());
                unreadable = true;
            }
            if (n == 0) break;
            out.clear();
            bool ok = sink(buf.data(), n, out, why);
            // Output is written before ok is examined, because the stages append what they
            // converted ahead of a fault.
            if (!write_out(out))
                return failure(std::string("write error: ") + std::strerror(errno));
            if (!ok) return failure(in.name + ": " + why);
        }
        if (unreadable) continue;
        out.clear();
        bool ok = end(out, why);
        if (!write_out(out)) return failure(std::string("write error: ") + std::strerror(errno));
        if (!ok) return failure(in.name + ": " + why);
    }
    // stdio buffers the output, so a full disk may show up only here.
    if (std::fflush(output) != 0)
        return failure(std::string("write error: ") + std::strerror(errno));
    return status;
}

// The way from one code set to another: the library's conversion, with
// iconv before it (from UTF-8) or after it (into UTF-8).
class Pipeline {
  public:
    // With UTF-8 on one side, iconv and the library meet in the other code set or its bridge.
    // UTF-8 into ISO-2022-JP runs before_ from UTF-8 into EUC-JP and conv_ from EUC-JP into
    // ISO-2022-JP. Shift_JIS into UTF-8 gives conv_ Shift_JIS on both sides, so it checks and
    // copies the text, and after_ converts it.
    Pipeline(CodeSet from, CodeSet to, qxtools::StreamConverter::Options options) {
        bool drop = options.drop_invalid;
        // UTF-8 into itself needs iconv alone: it checks the text, or with drop removes what is
        // malformed, and conv_ stays null.
        if (from == QX_CS_UTF8 && to == QX_CS_UTF8) {
            before_ = std::make_unique<qxtools::IconvStage>(from, to, drop);
            return;
        }
        CodeSet lib_from = from, lib_to = to;
        if (from == QX_CS_UTF8) {
            lib_from = qxtools::utf8_bridge(to);
            before_ = std::make_unique<qxtools::IconvStage>(from, lib_from, drop);
        }
        if (to == QX_CS_UTF8) {
            lib_to = qxtools::utf8_bridge(from);
            after_ = std::make_unique<qxtools::IconvStage>(lib_to, to, drop);
        }
        conv_ = std::make_unique<qxtools::StreamConverter>(lib_from, lib_to, options);
    }

    bool feed(const char *data, size_t n, std::string &out) { return run(data, n, false, out); }
    // Length 0 with eof set makes the stages deal with what they still hold back.
    bool finish(std::string &out) { return run(nullptr, 0, true, out); }
    const std::string &error() const { return error_; }

  private:
    // Passes data through each stage in turn; a stage's fault ends the run
    // after what it converted before the fault.
    bool run(const char *data, size_t n, bool eof, std::string &out) {
        // a takes the output of before_, and b that of conv_ when after_ follows; data and n are
        // moved on so that the next stage reads the newest text.
        std::string a, b;
        bool ok = true;
        if (before_ != nullptr) {
            ok = stage(*before_, data, n, eof, a);
            data = a.data();
            n = a.size();
        }
        if (conv_ != nullptr) {
            std::string &dst = after_ != nullptr ? b : out;
            const auto *p = reinterpret_cast<const unsigned char *>(data);
            // After a fault in before_, conv_ still gets the text ahead of it but is not finished:
            // the text breaks off there, which is not its real end.
            bool done = conv_->feed(p, n, dst) && (!eof || !ok || conv_->finish(dst));
            // The earliest fault is the one kept: when ok is already false, error_ holds the
            // reason from before_.
            if (!done && ok) error_ = conv_->error();
            ok = ok && done;
            data = b.data();
            n = b.size();
        } else {
            out.append(data, n);
        }
        if (after_ != nullptr) {
            // after_ is finished only when the earlier stages succeeded, so text cut short by
            // their fault is not reported again as an incomplete character.
            bool done = stage(*after_, data, n, eof && ok, out);
            ok = ok && done;
        }
        return ok;
    }
    bool stage(qxtools::IconvStage &s, const char *data, size_t n, bool eof, std::string &out) {
        bool ok = s.feed(data != nullptr ? data : "", n, out) && (!eof || s.finish(out));
        if (!ok && error_.empty()) error_ = s.error();
        return ok;
    }

    std::unique_ptr<qxtools::IconvStage> before_, after_;
    std::unique_ptr<qxtools::StreamConverter> conv_;
    std::string error_;
};

int convert(const std::vector<std::string> &paths, CodeSet from, CodeSet to,
            qxtools::StreamConverter::Options options) {
    // sink and end hold conv by reference, so the pipeline that end puts in is the one sink feeds
    // next.
    auto conv = std::make_unique<Pipeline>(from, to, options);
    auto sink = [&](const unsigned char *p, size_t n, std::string &out, std::string &why) {
        bool ok = conv->feed(reinterpret_cast<const char *>(p), n, out);
        if (!ok) why = conv->error();
        return ok;
    };
    auto end = [&](std::string &out, std::string &why) {
        bool ok = conv->finish(out);
        if (!ok) why = conv->error();
        conv = std::make_unique<Pipeline>(from, to, options); // each input is a text of its own
        return ok;
    };
    return stream_inputs(paths, sink, end);
}

int quoted_printable(const std::vector<std::string> &paths, CodeSet from, CodeSet to,
                     qxtools::StreamConverter::Options options) {
    auto conv = std::make_unique<Pipeline>(from, to, options);
    qxtools::QpEncoder qp;
    // This carries converted bytes from the pipeline to the encoder. Encoding comes last, as its
    // "=XX" forms would hide the bytes that conversion has to see.
    std::string text;
    auto sink = [&](const unsigned char *p, size_t n, std::string &out, std::string &why) {
        text.clear();
        bool ok = conv->feed(reinterpret_cast<const char *>(p), n, text);
        if (!ok) why = conv->error();
        // This runs even after a fault, so complete lines ahead of it are still encoded and
        // written.
        qp.feed(text.data(), text.size(), out);
        return ok;
    };
    auto end = [&](std::string &out, std::string &why) {
        text.clear();
        bool ok = conv->finish(text);
        if (!ok) why = conv->error();
        // The last converted bytes may belong to the line qp still holds, so they are fed in
        // before qp.finish closes it.
        qp.feed(text.data(), text.size(), out);
        qp.finish(out);
        conv = std::make_unique<Pipeline>(from, to, options);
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
        // Two bytes over the limit leave room for CR LF. A text of 16386 bytes can still shrink to
        // 16384; from 16387 on, at least 16385 remain, which encode_subject refuses, so there is
        // no need to read further.
        if (text.size() > qxtools::max_subject + 2) break;
    }
    if (std::ferror(in.file)) return failure(in.error());
    // The line end of the subject line is not part of it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // With LF taken first, CR LF goes as a pair. One line end is removed; an earlier one stays in
    // the subject.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string out, why;
    if (!qxtools::encode_subject(text, from, to, out, why)) return failure(in.name + ": " + why);
    out += '\n';
    if (!write_out(out) || std::fflush(output) != 0)
        return failure(std::string("write error: ") + std::strerror(errno));
    return exit_ok;
}

// Names the Japanese encoding of each input, judged on its first bytes.
int detect(const std::vector<std::string> &paths) {
    int status = exit_ok;
    for (const std::string &path : paths) {
        Input in(path);
        if (in.file == nullptr) {
            status = failure(in.error());
            continue;
        }
        // One byte more than the limit is asked for, to tell a whole text from a cut one: 1048576
        // bytes read mean the whole input, 1048577 mean the input is longer than the sample, and
        // the extra byte is cut off again.
        std::string sample(qxtools::detect_sample + 1, '\0');
        size_t n = std::fread(sample.data(), 1, sample.size(), in.file);
        if (std::ferror(in.file)) {
            status = failure(in.error());
            continue;
        }
        bool whole = n <= qxtools::detect_sample;
        sample.resize(whole ? n : qxtools::detect_sample);
        const char *name = qxtools::japanese_encoding(sample, whole);
        // A text that is not Japanese sets the exit status but does not stop the loop, and later
        // inputs do not clear it.
        if (name == nullptr) status = exit_failed;
        if (paths.size() > 1) std::printf("%s: ", in.name.c_str());
        std::printf("%s\n", name != nullptr ? name : "not Japanese");
    }
    return std::fflush(stdout) == 0 ? status : failure("write error");
}

int print_version() {
    std::printf("%s\n", QX_TOOLS_VERSION);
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
    // These start at 256, above the character codes of the letters, so a long-only option cannot
    // be mistaken for a short one in the switch.
    enum { opt_detect = 256, opt_subject, opt_qp, opt_version, opt_jis_roman };
    const option options[] = {
        {"from", required_argument, nullptr, 'f'},
        {"to", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"jis-roman", required_argument, nullptr, opt_jis_roman},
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
    const char *output_name = nullptr;
    qxtools::StreamConverter::Options conv_options;
    Mode mode = Mode::convert;
    // mode keeps the last one chosen; modes counts them, so that a combination can be refused
    // after parsing.
    int modes = 0;
    bool help = false, version = false;
    opterr = 0;
    int c;
    // The leading colon makes a missing value return ':' instead of '?', which gives it a message
    // of its own.
    while ((c = getopt_long(argc, argv, ":f:t:o:clh", options, nullptr)) != -1) {
        switch (c) {
        case 'f': from_name = optarg; break;
        case 't': to_name = optarg; break;
        case 'o': output_name = optarg; break;
        case 'c': conv_options.drop_invalid = true; break;
        case opt_jis_roman:
            if (std::strcmp(optarg, "ascii") != 0 && std::strcmp(optarg, "jis") != 0)
                return usage_error(std::string("--jis-roman takes ascii or jis, not ") + optarg);
            conv_options.ascii_roman = std::strcmp(optarg, "ascii") == 0;
            break;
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
    // Help and version wait until parsing is done, so a bad option still fails first; they win
    // over a conflict of modes.
    if (help) {
        std::fputs(usage_text, stdout);
        return exit_ok;
    }
    if (version) return print_version();
    if (modes > 1) return usage_error("choose one of --detect, --mime-subject, --qp and --list");
    std::vector<std::string> paths(argv + optind, argv + argc);
    // Standard input stands in for missing files, so the functions below can count on at least one
    // path.
    if (paths.empty()) paths.push_back("-");
    if (output_name != nullptr && mode != Mode::convert && mode != Mode::qp)
        return usage_error("-o goes with a conversion or --qp");

    switch (mode) {
    case Mode::list:
        // optind is compared instead of paths, which already holds "-" when no file was named.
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
        if (from == QX_CS_UTF8) return failure("--mime-subject takes no UTF-8 input");
        CodeSet to = to_name != nullptr ? named(to_name) : mbGetCodeSetForMail(from);
        if (to < 0) return exit_failed;
        // A code set counts as one for mail when the library maps it to itself.
        if (mbGetCodeSetForMail(to) != to)
            return failure(std::string(qxtools::code_set_label(to)) + " is not a mail code set");
        return subject(paths, from, to);
    }
    case Mode::qp:
    case Mode::convert: {
        if (mode == Mode::convert && (from_name == nullptr || to_name == nullptr))
            return usage_error("both -f FROM and -t TO are needed");
        // With --qp one name is enough: the other side takes it too, so the text is checked in
        // that code set but not converted. With neither, both stay null and the lookup below is
        // passed over.
        if (from_name == nullptr) from_name = to_name;
        if (to_name == nullptr) to_name = from_name;
        CodeSet from = QX_CS_WESTERN, to = QX_CS_WESTERN;
        // Without code sets the bytes are encoded as they are.
        if (from_name != nullptr) {
            from = named(from_name);
            // to is not looked up after from failed, which keeps it to one message.
            to = from < 0 ? -1 : named(to_name);
            if (from < 0 || to < 0) return exit_failed;
            if (!qxtools::pair_supported(from, to))
                return failure(std::string("no conversion from ") + qxtools::code_set_label(from) +
                               " to " + qxtools::code_set_label(to));
        }
        if (output_name != nullptr) {
            // Opening with "wb" empties an existing file, so it comes after the code sets have
            // been checked; a bad name leaves the file as it was.
            output = std::fopen(output_name, "wb");
            if (output == nullptr)
                return failure(std::string(output_name) + ": " + std::strerror(errno));
        }
        int status = mode == Mode::qp ? quoted_printable(paths, from, to, conv_options)
                                      : convert(paths, from, to, conv_options);
        // fclose runs whatever the status, as it writes out what is still buffered; its error is
        // reported only when nothing failed before.
        if (output != stdout && std::fclose(output) != 0 && status == exit_ok)
            status = failure(std::string(output_name) + ": " + std::strerror(errno));
        return status;
    }
    }
    return exit_failed;
}
