// Test helper: rewrites one file atomically in a loop until it is killed, reporting each
// generation on standard output once its write has returned.
#include <charconv>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "atomic_content.hpp"
#include "storage/state_files.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TARGET FIRST-GENERATION\n", argv[0]);
        return 2;
    }
    std::uint64_t generation = std::stoull(argv[2]);
    for (;; ++generation) {
        auto written =
            tavlo::storage::write_file_atomically(argv[1], tavlo::testing::generation_content(generation));
        if (!written) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            return 1;
        }
        // Unbuffered, so the reader sees every finished generation even after a kill.
        std::string line = std::to_string(generation) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 1;
    }
}
