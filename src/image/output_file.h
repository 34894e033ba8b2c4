// The lifecycle of an output file, whatever its format.
//
// A destination that is a regular file, or a name not yet taken, is written
// under a temporary name in the same folder and renamed into place by commit:
// an older file of that name survives until the new one is complete, and two
// runs writing the same name never mix their bytes.  A destination that exists
// and is no regular file (a FIFO, a device, a terminal), or is the file that
// standard output or standard error is written to, is written straight into.
// A symbolic link is followed, and its target is what gets replaced.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace lumivex {

class output_file {
public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    // A file neither committed nor discarded is discarded.
    ~output_file() { discard(); }

    // Opens the file for path; false on failure, with the reason in error().
    bool open(const std::string& path);
    // Appends n bytes; false once any write has failed.
    bool write(const void* bytes, std::size_t n);
    // Writes everything out, closes the file and puts it in place; false on
    // failure, in which case the temporary file is removed.
    bool commit();
    // Closes the file and removes the temporary one: the destination is left
    // as it was (a destination written straight into keeps what it got).
    void discard();

    bool is_open() const { return file_ != nullptr; }
    bool write_failed() const { return write_failed_; }
    // The error number of the last failure.
    int error() const { return error_; }

private:
    void forget_temporary();

    std::FILE* file_ = nullptr;
    std::string final_path_;
    std::string temporary_path_;   // empty when written straight into
    bool write_failed_ = false;
    int error_ = 0;
};

// Removes every temporary file still being written by this process.  Safe to
// call from a signal handler: it only reads fixed storage and calls unlink.
void remove_pending_temporaries();

} // namespace lumivex
