#include "app/process_boundary.h"

#include "image/output_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumivex {

namespace {

void open_closed_standard_descriptors()
{
    // in order, so that each open takes the lowest free descriptor, the closed one
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// While a temporary is being created or renamed the signal waits for it;
// otherwise the temporary image goes and the signal ends the process.
extern "C" void end_on_signal(int signal_number)
{
    if (postpone_signal(signal_number))
        return;
    end_by_signal(signal_number);
}

void remove_temporaries_on(int signal_number)
{
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    // a postponed signal returns: what it interrupted goes on
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

} // namespace

void guard_process_boundary()
{
    open_closed_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        remove_temporaries_on(signal_number);
}

} // namespace lumivex
