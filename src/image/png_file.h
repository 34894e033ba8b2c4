// A PNG image written row by row into a sink of bytes: 8-bit RGB, no
// interlacing. Rows are gathered in groups of about 128 KiB; each group is
// filtered and compressed by zlib as a job of the run's pool while later
// rows are still being traced (or by the writer itself, when the pool has no
// thread to spare), and the groups join into one compressed stream, written
// in order through libpng's chunk writer. Only a few groups are held at a
// time.
#pragma once

#include "base/job_runner.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// libpng's records, named here so that only png_file.cpp includes its header
struct png_struct_def;
struct png_info_def;

namespace lumivex {

// Where the PNG's bytes go, in order and from one thread at a time: appends n
// bytes, false when writing failed (errno then says why).
using png_sink = std::function<bool(const unsigned char* bytes, std::size_t n)>;

class png_writer {
public:
    // Writes the signature and the image header into sink, which stays the
    // caller's to close. width and height are 1 or more; level is zlib's, 0 to
    // 9. Groups are compressed on jobs (null: by the writer), which must
    // outlive the writer.
    png_writer(png_sink sink, int width, int height, int level, job_runner* jobs = nullptr);
    png_writer(const png_writer&) = delete;
    png_writer& operator=(const png_writer&) = delete;
    ~png_writer();

    // Appends one row of width pixels, each red, green, blue; waits while
    // the compressors are a few groups behind.  False once compressing or
    // writing a group has failed: the image cannot be completed.
    bool write_row(const unsigned char* rgb);
    // Compresses what is left and writes the end of the image; false when
    // any step failed (failure and system_error say why).
    bool finish();
    // For an image cut short: the rows not given are black, a text chunk
    // says how many were finished, and the image ends as finish ends it, so
    // that every decoder opens it.  False when that cannot be written.
    bool finish_cut_short();
    // Stops compressing at once, leaving the file as it is.
    void abandon();

    // libpng's or zlib's words for a failure, and the system's error number
    // when a write failed (kept from the thread that wrote, 0 when none).
    std::string failure() const;
    int system_error() const;

    struct row_group;

private:
    void start_group();
    void hand_over_group();
    void compress_next_group();
    void write_finished_groups(std::unique_lock<std::mutex>& hold);
    bool write_group(row_group& group);
    bool end_image(const std::string& note);
    void fail(const std::string& why);
    void wait_for_compressors();
    static void on_error(::png_struct_def* png, const char* message);
    static void on_write(::png_struct_def* png, unsigned char* bytes, std::size_t n);

    png_sink sink_;
    ::png_struct_def* png_ = nullptr;
    ::png_info_def* info_ = nullptr;
    job_runner* jobs_;
    int level_;
    int height_;
    std::size_t row_bytes_;
    int group_rows_;
    std::size_t groups_held_;
    int rows_given_ = 0;

    // the group being filled by write_row, and the row above it
    std::unique_ptr<row_group> filling_;
    std::vector<unsigned char> row_above_;

    // under lock_: groups handed over and not yet written, in row order
    std::deque<std::unique_ptr<row_group>> handed_over_;
    bool abandoning_ = false;
    bool writing_ = false;   // one compressor at a time writes finished groups
    bool failed_ = false;
    int compressing_ = 0;    // compression jobs queued or running
    std::string failure_;
    int system_error_ = 0;
    mutable std::mutex lock_;
    std::condition_variable changed_;

    // used only by the thread that writes: the stream's running checksum,
    // and what libpng said when a write failed
    bool stream_started_ = false;
    unsigned long stream_adler_ = 1;
    int png_errno_ = 0;
    std::string png_message_;
};

} // namespace lumivex
