// open and save on one file, or on many into a folder: each input under its
// own name with the output's extension, a line per file as it ends, and a
// summary. A failed file does not stop the others; the run's exit code is
// the first failure's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "imageio/FileError.h"

namespace cli {

namespace {

std::string Stem(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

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

using OneFile = std::function<int(const std::string& input, const std::string& output)>;

int RunEach(const char* verb, const BatchFiles& files, const std::string& extension, const OneFile& run)
{
    const std::string prefix = files.folder.back() == '/' ? files.folder : files.folder + "/";
    std::vector<std::string> outputs;
    std::map<std::string, std::string> inputOf;
    for (const std::string& input : files.names) {
        outputs.push_back(prefix + Stem(input) + "." + extension);
        const auto [earlier, fresh] = inputOf.emplace(outputs.back(), input);
        if (!fresh) {
            throw Failure(kExitUsage, std::string(verb) + ": " + earlier->second + " and " + input +
                                          " would both be written to " + outputs.back());
        }
    }
    MakeFolder(files.folder);
    const size_t total = files.names.size();
    size_t done = 0;
    size_t failed = 0;
    int firstFailure = kExitOk;
    for (size_t i = 0; i < total && !Interrupted(); ++i) {
        const std::string& input = files.names[i];
        int code = kExitOk;
        std::string why;
        try {
            code = run(input, outputs[i]);
        } catch (const Failure& f) {
            code = f.ExitCode();
            why = f.what();
        } catch (const imageio::FileError& e) {
            code = kExitFile;
            why = e.what();
        } catch (const std::exception& e) {
            code = kExitPluginError;
            why = e.what();
        }
        if (code == kExitCancelled) {
            break;
        }
        if (code == kExitOk) {
            ++done;
            std::printf("%s %zu/%zu: %s -> %s\n", verb, i + 1, total, input.c_str(), outputs[i].c_str());
        } else {
            ++failed;
            firstFailure = firstFailure == kExitOk ? code : firstFailure;
            if (!why.empty()) {
                std::fprintf(stderr, "cadrelune: %s\n", why.c_str());
            }
            std::printf("%s %zu/%zu: %s failed (exit code %d)\n", verb, i + 1, total, input.c_str(), code);
        }
        std::fflush(stdout);
    }
    const size_t skipped = total - done - failed;
    std::printf("%s: %zu of %zu done, %zu failed%s\n", verb, done, total, failed,
                skipped > 0 ? (", " + std::to_string(skipped) + " not tried (interrupted)").c_str() : "");
    if (Interrupted()) {
        return kExitCancelled;
    }
    return firstFailure;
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
        one.*input = from;
        one.*output = to;
        return run(one);
    });
}

} // namespace

int RunOpenFiles(const SessionOptions& session, OpenArguments a, const BatchFiles& files)
{
    if (!files.folder.empty() && !a.sheetJson.empty()) {
        throw Failure(kExitUsage, "open: --sheet-json names one file; it is for one clip at a time");
    }
    return RunPairOrEach("open", "open: name CLIP and IMAGE, or clips and --to DIR", files,
                         a.format.empty() ? "png" : a.format, a, &OpenArguments::clip, &OpenArguments::image,
                         [&session](const OpenArguments& one) { return RunOpen(session, one); });
}

int RunSaveFiles(const SessionOptions& session, SaveArguments a, const BatchFiles& files)
{
    if (!files.folder.empty() && !a.like.empty()) {
        throw Failure(kExitUsage, "save: --like names the record of one image; it is for one image at a time");
    }
    return RunPairOrEach("save", "save: name IMAGE and CLIP, or images and --to DIR", files, "cdl", a,
                         &SaveArguments::image, &SaveArguments::clip,
                         [&session](const SaveArguments& one) { return RunSave(session, one); });
}

} // namespace cli
