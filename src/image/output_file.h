// The lifecycle of an output file, whatever its format.
//
// A destination that is a regular file, or a name not yet taken, is written
// under a temporary name in the same folder and renamed into place by commit:
// an older file of that name survives until the new one is complete, and two
// runs writing the same name never mix their bytes.  A destination that exists
// and is no regular file (a FIFO, a device, a terminal), or is the file that
// standard output or standard error is written to, is written straight into.
// A symbolic link is followed, and its target is what gets replaced.
//
// The temporary ".NAME.partial-N" (for a name too long to take the 11 bytes
// more, ".PREFIX~HASH.partial-N", which always fits) is locked by the run that
// writes it for as long as it is open.  A temporary nobody holds is stale: its
// run was killed.  Opening a file removes the stale temporaries of its name but
// the newest, which a later run may resume from; committing one removes that
// one too, since the complete image has taken its place.  A replaced file's
// mode and, where the system allows, its owner and group pass to the new one;
// the new file is synced before the rename and its folder after it.  While a
// temporary is written, each megabyte is sent on its way to the disk, so that
// the sync before the rename waits for the last part only.
#pragma once

#include "base/job_runner.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace lumivex {

class output_file {
public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    // A file neither committed nor discarded is discarded.
    ~output_file() { discard(); }

    // Opens the file for path; false on failure, with the reason in error().
    // The cached pages of the file to be replaced are dropped by a job queued
    // on jobs; where there are none, or they refuse (every thread held), the
    // writer drops them after its first megabyte.
    bool open(const std::string& path, job_runner* jobs = nullptr);
    // Writes into standard output instead, straight as into a pipe.
    bool open_standard_output();
    // Appends n bytes; false once any write has failed.
    bool write(const void* bytes, std::size_t n);
    // Writes everything out, syncs it, closes the file and puts it in place;
    // false on failure, in which case the temporary file is removed.
    bool commit();
    // Closes the file and removes the temporary one: the destination is left
    // as it was (a destination written straight into keeps what it got).
    void discard();

    bool is_open() const { return file_ != nullptr; }
    bool write_failed() const { return write_failed_; }
    // The error number of the last failure.
    int error() const { return error_; }

private:
    bool close_straight_into();
    void remove_temporary();
    void forget_temporary();
    void write_behind();

    std::FILE* file_ = nullptr;
    std::string final_path_;
    std::string temporary_path_;   // empty when written straight into
    bool write_failed_ = false;
    int error_ = 0;
    std::size_t written_ = 0;      // bytes given to the file
    std::size_t sent_ = 0;         // of them, those sent on to the disk
    bool drop_pending_ = false;    // the replaced file's pages are the writer's to drop
    dev_t replaced_device_ = 0;    // the regular file of the name that was there
    ino_t replaced_inode_ = 0;
};

// The stale temporary a killed run left for path (links followed), the newest
// one where there are several, or "" when there is none.
std::string stale_temporary(const std::string& path);

// Removes every temporary file still being written by this process.  Safe to
// call from a signal handler: it only reads fixed storage and calls unlink.
void remove_pending_temporaries();

// For the handler of SIGINT, SIGTERM and SIGHUP, first thing: true when the
// signal came while some thread creates a temporary file or puts one in place
// (a step during which the table that remove_pending_temporaries reads would
// miss it).  The handler then returns at once, and the process is ended by
// the signal (end_by_signal) as soon as the step is done.  Those signals are
// also blocked on the thread doing the step.
bool postpone_signal(int signal_number);

// Removes the temporaries, then ends the process by the signal's default
// action, so that the parent sees the signal (status 128 + its number).
// Safe to call from a signal handler.
[[noreturn]] void end_by_signal(int signal_number);

} // namespace lumivex
