// A whole run on a given number of threads, for the benchmark script:
//     lumivex-threads N [options] < scene
// It uses only the in-process entry, so the script builds it against the
// library of each source tree it compares.
#include "app/run.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    if (argc < 2) {
        std::cerr << "usage: lumivex-threads N [options] < scene\n";
        return 2;
    }
    lumivex::run_options options;
    const int threads = std::atoi(argv[1]);
    options.threads = threads > 0 ? static_cast<unsigned>(threads) : 1u;
    // the thread count takes the place of the program's name
    argv[1] = argv[0];
    return lumivex::run_lumivex(argc - 1, argv + 1, std::cin, std::cout, std::cerr, options);
}
