// open, save and frames on one file, or on many into a folder: each input
// under its own name with the output's extension (frames: a folder of its
// name), several files at once (--jobs), a
// line per file in input order, and a summary. A failed file does not stop
// the others; the run's exit code is the first failure's.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "imageio/FileError.h"
#include "imageio/FileIo.h"
#include "imageio/WorkerThreads.h"
#include "imageio/TargetFile.h"

namespace cli {

namespace {

// Cuts the folder off first, so that a dot in "v1.2/clip" is not taken for an extension. Only the
// last extension goes: "clips/a.b.cdl" gives "a.b". A leading dot starts a name, so ".hidden"
// stays whole.
std::string Stem(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Makes one level only: with a missing parent mkdir fails, and so it does when a plain file has
// the name. Both end in a Failure.
void MakeFolder(const std::string& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return;
    }
    if (mkdir(folder.c_str(), 0777) != 0) {
        throw Failure(kExitFile, "cannot make the folder " + folder + ": " + std::strerror(errno));
    }
}

// An output that is, through a link or another name, an input of the run
// (its own or another's) would be lost to the run before it is read: the
// whole batch is refused before any file is written.
void RefuseOutputsThatAreInputs(const char* verb, const std::vector<std::string>& inputs,
                                const std::vector<std::string>& outputs)
{
    imageio::TargetOptions options;
    options.inputs = inputs;
    for (const std::string& output : outputs) {
        imageio::TargetFile target;
        if (!target.Check(output, options) && target.Problem() == imageio::TargetProblem::kSameAsInput) {
            throw Failure(kExitFile, std::string(verb) + ": " + target.Message() + "; nothing is done");
        }
    }
}

using OneFile = std::function<int(const std::string& input, const std::string& output)>;

struct Outcome {
    int code = kExitOk;
    std::string why; // the failure's text, when the run threw
};

Outcome RunOne(const OneFile& run, const std::string& input, const std::string& output)
{
    Outcome o;
    try {
        o.code = run(input, output);
    } catch (const Failure& f) {
        o.code = f.ExitCode();
        o.why = f.what();
    } catch (const imageio::FileError& e) {
        o.code = kExitFile;
        o.why = e.what();
    } catch (const std::exception& e) {
        o.code = kExitPluginError;
        o.why = e.what();
    }
    return o;
}

// The lines of a batch: one per file in input order, and the summary.
class Tally {
public:
    Tally(const char* verb, const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
        : verb_(verb), inputs_(inputs), outputs_(outputs)
    {
    }

    // Reports file i; answers false when it was cancelled, which ends the batch.
    bool Report(size_t i, const Outcome& o)
    {
        if (o.code == kExitCancelled) {
            return false;
        }
        const size_t total = inputs_.size();
        if (o.code == kExitOk) {
            ++done_;
            std::printf("%s %zu/%zu: %s -> %s\n", verb_, i + 1, total, inputs_[i].c_str(), outputs_[i].c_str());
        } else {
            ++failed_;
            firstFailure_ = firstFailure_ == kExitOk ? o.code : firstFailure_;
            if (!o.why.empty()) {
                std::fprintf(stderr, "cadrelune: %s\n", o.why.c_str());
            }
            std::printf("%s %zu/%zu: %s failed (exit code %d)\n", verb_, i + 1, total, inputs_[i].c_str(), o.code);
        }
        std::fflush(stdout);
        return true;
    }

    int Summary() const
    {
        const size_t total = inputs_.size();
        const size_t skipped = total - done_ - failed_;
        std::printf("%s: %zu of %zu done, %zu failed%s\n", verb_, done_, total, failed_,
                    skipped > 0 ? (", " + std::to_string(skipped) + " not tried (interrupted)").c_str() : "");
        return Interrupted() ? kExitCancelled : firstFailure_;
    }

private:
    const char* verb_;
    const std::vector<std::string>& inputs_;
    const std::vector<std::string>& outputs_;
    size_t done_ = 0;
    size_t failed_ = 0;
    int firstFailure_ = kExitOk;
};

// Several files at once, each in a child process of its own (the plug-in
// and the host keep per-process state, and a file's crash or memory stays
// its own). A child's messages go to a memory file that is shown, with the
// file's line, once every file before it has been reported, so the output
// reads as a run of one file at a time would.
class Children {
public:
    Children(const OneFile& run, const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
             Tally& tally)
        : run_(run), inputs_(inputs), outputs_(outputs), tally_(tally), runs_(inputs.size())
    {
    }

    void RunAll(int jobs)
    {
        size_t next = 0;
        while (reported_ < inputs_.size()) {
            while (!stopped_ && !Interrupted() && next < inputs_.size() && running_ < jobs && Start(next)) {
                ++next;
            }
            if (running_ == 0) {
                if (stopped_ || Interrupted() || next == inputs_.size()) {
                    return;
                }
                // No descriptor for a child's messages: this file runs here.
                Finish(next, RunOne(run_, inputs_[next], outputs_[next]));
                ++next;
                continue;
            }
            WaitForOne();
        }
    }

private:
    struct Run {
        pid_t pid = -1;
        int messages = -1; // the child's standard output and error
        bool ended = false;
        Outcome outcome;
    };

    bool Start(size_t i)
    {
        const int messages = memfd_create("cadrelune-batch", MFD_CLOEXEC);
        if (messages < 0) {
            return false;
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            close(messages);
            return false;
        }
        if (pid == 0) {
            // The child hears of Ctrl-C from the batch alone, once (the
            // terminal's signal would reach it too, a second time), and ends
            // as interrupted when the batch goes, however it goes.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent_) {
                _exit(kExitCancelled);
            }
            for (const Run& r : runs_) {
                if (r.messages >= 0) {
                    close(r.messages);
                }
            }
            dup2(messages, 1);
            dup2(messages, 2);
            close(messages);
            const Outcome o = RunOne(run_, inputs_[i], outputs_[i]);
            if (!o.why.empty()) {
                std::fprintf(stderr, "cadrelune: %s\n", o.why.c_str());
            }
            std::fflush(nullptr);
            _exit(o.code);
        }
        runs_[i].pid = pid;
        runs_[i].messages = messages;
        ++running_;
        return true;
    }

    // Waits for a child to end, passing an interrupt on to every child
    // running when it comes.
    void WaitForOne()
    {
        for (;;) {
            if (Interrupted() && !interruptPassed_) {
                interruptPassed_ = true;
                for (const Run& r : runs_) {
                    if (r.pid > 0 && !r.ended) {
                        kill(r.pid, SIGINT);
                    }
                }
            }
            int status = 0;
            const pid_t pid = waitpid(-1, &status, WNOHANG);
            if (pid < 0 && errno != EINTR) {
                throw Failure(kExitPluginError, std::string("cannot wait for a batch's file: ") + std::strerror(errno));
            }
            if (pid > 0) {
                Ended(pid, status);
                return;
            }
            // The interrupt handler restarts a blocking wait, so the batch
            // looks again every few milliseconds.
            const timespec pause{0, 2 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }

    void Ended(pid_t pid, int status)
    {
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (runs_[i].pid == pid && !runs_[i].ended) {
                --running_;
                runs_[i].ended = true;
                runs_[i].outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                ReportInOrder();
                return;
            }
        }
    }

    void ReportInOrder()
    {
        while (reported_ < runs_.size() && runs_[reported_].ended) {
            Run& r = runs_[reported_];
            ShowMessages(r.messages);
            close(r.messages);
            r.messages = -1;
            Finish(reported_, r.outcome);
        }
    }

    // Files that ended after one was cancelled are still reported: they are
    // done (or failed) all the same.
    void Finish(size_t i, const Outcome& o)
    {
        if (!tally_.Report(i, o)) {
            stopped_ = true; // cancelled: no file is started after it
        }
        reported_ = i + 1;
    }

    static void ShowMessages(int fd)
    {
        std::fflush(stderr);
        char buffer[1 << 14];
        ssize_t n = 0;
        off_t at = 0;
        while ((n = pread(fd, buffer, sizeof buffer, at)) > 0) {
            imageio::WriteFully(2, buffer, static_cast<size_t>(n));
            at += n;
        }
    }

    const OneFile& run_;
    const std::vector<std::string>& inputs_;
    const std::vector<std::string>& outputs_;
    Tally& tally_;
    std::vector<Run> runs_;
    int running_ = 0;
    size_t reported_ = 0;
    bool stopped_ = false;
    bool interruptPassed_ = false;
    const pid_t parent_ = getpid();
};

int RunEach(const char* verb, const BatchFiles& files, const std::string& extension, const OneFile& run)
{
    const std::string prefix = files.folder.back() == '/' ? files.folder : files.folder + "/";
    std::vector<std::string> outputs;
    std::map<std::string, std::string> inputOf;
    for (const std::string& input : files.names) {
        outputs.push_back(prefix + Stem(input) + (extension.empty() ? "" : "." + extension));
        const auto [earlier, fresh] = inputOf.emplace(outputs.back(), input);
        if (!fresh) {
            throw Failure(kExitUsage, std::string(verb) + ": " + earlier->second + " and " + input +
                                          " would both be written to " + outputs.back());
        }
    }
    RefuseOutputsThatAreInputs(verb, files.names, outputs);
    MakeFolder(files.folder);
    Tally tally(verb, files.names, outputs);
    const int jobs = std::min<int>(imageio::WorkerCount(files.jobs), static_cast<int>(files.names.size()));
    if (jobs > 1) {
        Children(run, files.names, outputs, tally).RunAll(jobs);
        return tally.Summary();
    }
    for (size_t i = 0; i < files.names.size() && !Interrupted(); ++i) {
        if (!tally.Report(i, RunOne(run, files.names[i], outputs[i]))) {
            break;
        }
    }
    return tally.Summary();
}

// One input and its output named on the command line, or inputs each into
// the folder under its own name with the output's extension.
template <typename Arguments, typename Run>
int RunPairOrEach(const char* verb, const char* pairUsage, const BatchFiles& files, const std::string& extension,
                  const Arguments& a, std::string Arguments::*input, std::string Arguments::*output, Run run)
{
    if (files.folder.empty()) {
        if (files.names.size() != 2) {
            throw Failure(kExitUsage, pairUsage);
        }
        Arguments one = a;
        one.*input = files.names[0];
        one.*output = files.names[1];
        return run(one);
    }
    return RunEach(verb, files, extension, [&](const std::string& from, const std::string& to) {
        Arguments one = a;
        one.runInputs = files.names;
        one.*input = from;
        one.*output = to;
        return run(one);
    });
}

} // namespace

int RunOpenFiles(const SessionOptions& session, OpenArguments a, const BatchFiles& files)
{
    // Refused before any work, since every clip of the batch would be given the same JSON path.
    if (!files.folder.empty() && !a.sheetJson.empty()) {
        throw Failure(kExitUsage, "open: --sheet-json names one file; it is for one clip at a time");
    }
    // The format's name doubles as the extension of the outputs, with png when none was given. The
    // extension matters only with a folder; for a pair, the output keeps the name typed.
    return RunPairOrEach("open", "open: name CLIP and IMAGE, or clips and --to DIR", files,
                         a.format.empty() ? "png" : a.format, a, &OpenArguments::clip, &OpenArguments::image,
                         [&session](const OpenArguments& one) { return RunOpen(session, one); });
}

int RunFramesFiles(const SessionOptions& session, FramesArguments a, const BatchFiles& files)
{
    return RunPairOrEach("frames", "frames: name CLIP and FOLDER, or clips and --to DIR", files, "", a,
                         &FramesArguments::clip, &FramesArguments::folder,
                         [&session](const FramesArguments& one) { return RunFrames(session, one); });
}

int RunSaveFiles(const SessionOptions& session, SaveArguments a, const BatchFiles& files)
{
    // This holds for a folder with a single image too, as the test is on the folder and not on the
    // number of names.
    if (!files.folder.empty() && !a.like.empty()) {
        throw Failure(kExitUsage, "save: --like names the record of one image; it is for one image at a time");
    }
    return RunPairOrEach("save", "save: name IMAGE and CLIP, or images and --to DIR", files, "cdl", a,
                         &SaveArguments::image, &SaveArguments::clip,
                         [&session](const SaveArguments& one) { return RunSave(session, one); });
}

} // namespace cli
