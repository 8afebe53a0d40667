// Runs a fuzz target over the inputs named on the command line (files, or
// folders whose files are each one input), as the ordinary builds' tests of
// the seed corpora and of the crash cases kept in fuzz/regressions. A target
// reports a finding by aborting.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A path that is neither a folder nor a file is a mistake in the caller's
// list, reported rather than passed over.
bool InputsIn(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs)
{
    inputs.clear();
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
        std::sort(inputs.begin(), inputs.end());
    } else if (std::filesystem::is_regular_file(path)) {
        inputs.push_back(path);
    } else {
        std::fprintf(stderr, "%s: no such folder or file\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    size_t replayed = 0;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!InputsIn(argv[i], inputs)) {
            return 1;
        }
        for (const auto& input : inputs) {
            std::ifstream file(input, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            std::printf("%s (%zu bytes)\n", input.c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    // No input at all means a missing corpus, not a clean run.
    return replayed == 0 ? 1 : 0;
}
