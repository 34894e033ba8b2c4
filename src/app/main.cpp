#include "app/process_boundary.h"
#include "app/run.h"
#include "app/thread_count.h"

#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#ifdef LUMIVEX_REQUIRE_X87
#include <limits>
// This program carries out its extended arithmetic on the x87 unit: it is
// built only where long double is the x87 type, with its 64-bit significand.
#if !defined(__x86_64__) && !defined(__i386__)
#error "lumivex87 needs an x86 processor with the x87 unit"
#endif
static_assert(std::numeric_limits<long double>::digits == 64, "lumivex87 needs the x87 extended type as long double");
#endif

int main(int argc, char** argv)
{
    // before anything opens a file or writes to a stream
    lumivex::guard_process_boundary();
    // the scene is read a character at a time: no sync with C stdio
    std::ios::sync_with_stdio(false);
    // every CPU the process may use traces rows; the image and the report are
    // those of one thread
    lumivex::run_options options;
    options.threads = lumivex::default_thread_count();
    options.input_is_terminal = isatty(STDIN_FILENO) == 1;
    struct stat input {};
    if (fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode))
        options.regular_input_size = static_cast<std::uintmax_t>(input.st_size);
    options.error_is_terminal = isatty(STDERR_FILENO) == 1;
#ifdef LUMIVEX_REQUIRE_X87
    options.program = "lumivex87";
    options.build = "x87";
#endif
    return lumivex::run_lumivex(argc, argv, std::cin, std::cout, std::cerr, options);
}
