// Replays inputs through a fuzz target without libFuzzer, so that the seed corpus and every
// input that once crashed run in the ordinary test builds (gcc, with or without sanitizers).
//   replay_<target> <file or folder>...
// Folders are read one level deep, in name order. A missing folder is skipped (a target may
// have no regression inputs yet); an input that crashes ends the process like any test failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> Inputs_of(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        files.push_back(path);
    } else if (fs::is_directory(path, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path, ec))
            if (entry.is_regular_file(ec))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // The targets make their application object from argc/argv; give them the program name only.
    int targetArgc = 1;
    char** targetArgv = argv;
    LLVMFuzzerInitialize(&targetArgc, &targetArgv);

    size_t replayed = 0;
    for (const std::string& arg : args) {
        for (const std::filesystem::path& file : Inputs_of(arg)) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
