#include "GimpSession.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <spng.h>

extern char** environ;

namespace gimp_testing {

namespace {

// Long enough for a slow machine; a hung GIMP (a batch run without its final
// quit) is cut off here rather than by the test runner.
constexpr const char* kTimeLimitSeconds = "240";
constexpr int kTimedOut = 124; // timeout's status when it stopped the command
constexpr int kKilled = 137;   // and when it had to kill it

// The GIMP the plug-in was built for: its console program, the variable that
// names its profile, and how a batch run ends. GIMP 3 runs Script-Fu batch
// commands through a named interpreter, and quits after them with --quit
// (a failing command would otherwise leave it running).
#if CADRELUNE_GIMP_VERSION == 3
constexpr const char* kConsole = "gimp-console-3.0";
constexpr const char* kProfileVariable = "GIMP3_DIRECTORY=";
const std::vector<std::string> kBatchOptions{"--quit", "--batch-interpreter=plug-in-script-fu-eval"};
const std::vector<std::string> kBatchEnd{};
#else
constexpr const char* kConsole = "gimp-console";
constexpr const char* kProfileVariable = "GIMP2_DIRECTORY=";
const std::vector<std::string> kBatchOptions{};
const std::vector<std::string> kBatchEnd{"-b", "(gimp-quit 0)"};
#endif

int Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
          const std::string& logPath)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // Extra variables go ahead of the inherited ones, so a lookup that takes the first match, as
    // getenv does, finds the caller's value when a name occurs twice.
    std::vector<std::string> env(extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    // Pointers are taken only once env is complete: growing it could move the strings and leave
    // earlier pointers dangling.
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating the descriptor, rather than opening the log again, gives both streams one file
    // position, so neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal gets 128 plus its number: SIGKILL, 9, gives 137, the value of
    // kKilled.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file that is missing or empty gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> GimpCommand(const std::vector<std::string>& commands, bool onDisplay = false)
{
    std::vector<std::string> arguments{"timeout", "-k", "10", kTimeLimitSeconds};
    if (onDisplay) {
        arguments.insert(arguments.end(), {"xvfb-run", "-a"});
    }
    arguments.insert(arguments.end(), {kConsole, "-i", "-d", "-f"});
    arguments.insert(arguments.end(), kBatchOptions.begin(), kBatchOptions.end());
    for (const std::string& c : commands) {
        arguments.push_back("-b");
        arguments.push_back(c);
    }
    arguments.insert(arguments.end(), kBatchEnd.begin(), kBatchEnd.end());
    return arguments;
}

} // namespace

GimpSession::GimpSession()
{
    char pattern[] = "/tmp/cadrelune-gimp-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    root_ = pattern;
    folder_ = root_ + "/files";
    profile_ = root_ + "/profile";
    std::filesystem::create_directory(folder_);

    // GIMP makes its profile's folders only in a run of its own; the plug-in
    // goes in afterwards.
    Run({});
    const std::string log = root_ + "/install.log";
    if (Spawn({CADRELUNE_GIMP_INSTALL, CADRELUNE_BUILD_DIR}, {kProfileVariable + profile_}, log) != 0) {
        throw std::runtime_error("install failed: " + ReadText(log));
    }
}

GimpSession::~GimpSession()
{
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string GimpSession::Run(const std::vector<std::string>& commands)
{
    const std::string log = root_ + "/gimp.log";
    const int status = Spawn(GimpCommand(commands), {kProfileVariable + profile_}, log);
    const std::string text = ReadText(log);
    if (status == kTimedOut || status == kKilled) {
        throw std::runtime_error(std::string("GIMP was stopped after ") + kTimeLimitSeconds + " s:\n" + text);
    }
    return text;
}

std::string GimpSession::RunOnDisplay(const std::vector<std::string>& commands,
                                      const std::vector<std::string>& environment)
{
    const std::string log = root_ + "/gimp.log";
    std::vector<std::string> env(environment);
    env.push_back(kProfileVariable + profile_);
    const int status = Spawn(GimpCommand(commands, true), env, log);
    const std::string text = ReadText(log);
    if (status == kTimedOut || status == kKilled) {
        throw std::runtime_error(std::string("GIMP was stopped after ") + kTimeLimitSeconds + " s:\n" + text);
    }
    return text;
}

std::vector<std::string> GimpSession::Files() const
{
    std::vector<std::string> names;
    // The order is unspecified, so callers must not rely on it.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Puts a backslash before quotes and backslashes: a"b becomes "a\"b".
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

Png DecodePng(const std::string& path)
{
    const std::string text = ReadText(path);
    Png png;
    spng_ctx* ctx = spng_ctx_new(0);
    // The context keeps a pointer into text, which must outlive it.
    spng_set_png_buffer(ctx, text.data(), text.size());
    spng_ihdr header{};
    size_t size = 0;
    if (spng_get_ihdr(ctx, &header) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        // Four bytes a pixel: a 3 by 2 image needs 24.
        png.rgba.resize(size);
        if (spng_decode_image(ctx, png.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            // Set only after a full decode, so a failure leaves width 0 even if rgba was already
            // sized.
            png.width = header.width;
            png.height = header.height;
        }
    }
    spng_ctx_free(ctx);
    return png;
}

} // namespace gimp_testing
