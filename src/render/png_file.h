// A PNG image written row by row into an open file: 8-bit RGB, no
// interlacing. zlib compresses on a thread of its own, so the rows that are
// still being traced never wait for it; only a few rows are held at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// libpng's records, named here so that only png_file.cpp includes its header
struct png_struct_def;
struct png_info_def;

namespace lumivex {

class png_writer {
public:
    // Writes the signature and the image header into file, which stays the
    // caller's to close. width and height are 1 or more; level is zlib's, 0 to 9.
    png_writer(std::FILE* file, int width, int height, int level);
    png_writer(const png_writer&) = delete;
    png_writer& operator=(const png_writer&) = delete;
    ~png_writer() { abandon(); }

    // Appends one row of width pixels, each red, green, blue; waits while the
    // compressor is a few rows behind.
    void write_row(const unsigned char* rgb);
    // Compresses what is left and writes the end of the image; false when
    // libpng failed at any point (the file's error flag says why).
    bool finish();
    // Stops compressing at once, leaving the file as it is.
    void abandon();

    // libpng's own words for its failure, when it failed, and the system's
    // error number at that moment (the compressor's own, 0 when none).
    const std::string& failure() const { return failure_; }
    int system_error() const { return system_error_; }

private:
    static constexpr std::size_t queued_rows = 8;

    void compress_rows();
    void stop_compressor();
    static void on_error(::png_struct_def* png, const char* message);

    ::png_struct_def* png_ = nullptr;
    ::png_info_def* info_ = nullptr;
    std::size_t row_bytes_;
    std::string failure_;
    int system_error_ = 0;
    bool failed_ = false;

    // rows handed over and not yet compressed, as a ring of queued_rows slots
    std::vector<std::vector<unsigned char>> slots_;
    std::size_t first_queued_ = 0;
    std::size_t queued_ = 0;
    bool no_more_rows_ = false;
    bool abandoning_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread compressor_;
};

} // namespace lumivex
