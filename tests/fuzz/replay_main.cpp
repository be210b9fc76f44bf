// Stand-in main for fuzz targets in ordinary builds: feeds the target every file of its seed
// corpus (tests/fuzz/corpus/<target>/) and a fixed number of mutations of them, so the parsers
// are exercised by every test run. The libFuzzer build (preset "fuzz") replaces this file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> load_corpus(const std::filesystem::path& dir) {
    std::vector<std::vector<uint8_t>> inputs;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return inputs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path self(argv[0]);
    std::filesystem::path corpus_dir = std::filesystem::path(SORVIN_FUZZ_CORPUS_ROOT) / self.filename();
    if (argc > 1) corpus_dir = argv[1];

    auto inputs = load_corpus(corpus_dir);
    inputs.push_back({});
    for (const auto& input : inputs) LLVMFuzzerTestOneInput(input.data(), input.size());

    // Mutations: bit flips, truncations and overwritten words, from a fixed seed so a failure repeats.
    std::mt19937 rng(12345);
    constexpr int kMutationsPerInput = 400;
    for (const auto& seed : inputs) {
        for (int i = 0; i < kMutationsPerInput; ++i) {
            std::vector<uint8_t> data = seed;
            if (data.empty()) data.resize(1 + rng() % 64);
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = rng() % data.size();
                switch (rng() % 4) {
                    case 0: data[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                    case 1: data.resize(at + 1); break;
                    case 2: data[at] = 0xFF; break;
                    default: data[at] = static_cast<uint8_t>(rng()); break;
                }
            }
            LLVMFuzzerTestOneInput(data.data(), data.size());
        }
    }
    std::printf("replayed %zu inputs with %d mutations each\n", inputs.size(), kMutationsPerInput);
    return 0;
}
