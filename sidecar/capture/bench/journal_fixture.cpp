// Writes the journal that lumra-capture would have left after recording the synthetic meeting of the finish
// and recovery benchmarks, through the capture tool's own journal writer. `lumra-capture --recover
// <name>.wav` finishes it as the capture would have; the desktop app's one-hour benchmark starts from it.
//
//   lumra-journal-fixture <out.journal> [minutes]     (default 60 minutes)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumra-journal-fixture <out.journal> [minutes]\n");
        return 2;
    }
    const std::string path = argv[1];
    const double minutes = argc > 2 ? std::atof(argv[2]) : 60.0;
    const auto frames = static_cast<std::size_t>(minutes * 60 * lumra::bench::kRate);
    if (!lumra::bench::recordSyntheticJournal(path, frames)) return 1;
    std::printf("%s: %.1f min of two sources, %ju bytes\n", path.c_str(), minutes,
                static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    return 0;
}
