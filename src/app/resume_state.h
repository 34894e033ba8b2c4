// The state that lets a render stopped half way (a signal, a killed job, a
// power cut) go on from its last finished rows with -continue: beside the
// image's temporary file, the rows finished so far as they were written, the
// dither seed where the next row starts and the counts of the rows so far,
// under the digest of the scene and the options that shape the image (the
// digest of a band file).  A render of another scene or other options does
// not take them; it starts over.
//
// The file is a header and records appended every few seconds, each synced
// and closed by its own SHA-256, so that a record cut short by a power cut is
// known and left out: the render goes on from the record before it.
//
// Header: the 8 bytes "LVXSTATE", the format version (u32), the job digest
// (32 bytes), the image's width and height (i32), its SHA-256.  Record: the
// first row and the number of rows (i32), the seed where the row after them
// starts (i16), the seven counters of every row so far (i64), three bytes a
// pixel (red, green, blue) for each row, its SHA-256.  Little-endian.
#pragma once

#include "base/statistics.h"
#include "scan/band_file.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivex {

// Where a continued render starts: rows done so far, their bytes.
struct resume_point {
    int rows = 0;                  // rows 0 to rows − 1 are done
    int16_t seed = 0;              // the seed where row `rows` starts
    statistics counted{};          // what those rows counted (and the adaptive picture, all of it)
    std::vector<uint8_t> pixels;   // three bytes a pixel, rows from the top
    std::size_t state_bytes = 0;   // the length of the file's valid records
};

// The state file of the image at path.
std::string resume_state_path(const std::string& image_path);

enum class resume_found : uint8_t { nothing, other_job, usable };

// The state at path for this job and image size; the valid records only.
resume_found read_resume_state(const std::string& path, const band_digest& job, int width, int height,
                               resume_point& out);

// Appends the rows written since the last record, at most every interval;
// a failure to write the state is no failure of the render (it only cannot
// be continued from there).  Records still to be written when it ends are
// written first.
class resume_writer {
public:
    resume_writer(std::string path, const band_digest& job, int width, int height,
                  std::chrono::milliseconds interval);
    // Starting over: the state of an earlier render goes.  Going on: the
    // valid records stay, and the next one follows them.
    void start(const resume_point* from);
    // Row has been written; seed is where the next row starts, counted what
    // every row so far counted.
    void row_written(int row, const int32_t* red, const int32_t* green, const int32_t* blue, int16_t next_seed,
                     const statistics& counted);
    // The image is complete: the state goes.
    void remove();
    ~resume_writer();

private:
    void append_record();
    void write_records();
    void stop_writing();

    std::string path_;
    band_digest job_;
    int width_;
    int height_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    int fd_ = -1;
    int first_pending_ = 0;
    int pending_rows_ = 0;
    int16_t next_seed_ = 0;
    statistics counted_{};
    std::vector<uint8_t> pending_;
    // records are written and synced on a thread of their own, so that a
    // slow disk never holds up the rows; it writes them whole and in order
    std::thread disk_;
    std::mutex lock_;
    std::condition_variable records_ready_;
    std::string records_;   // sealed records not yet written
    bool stopping_ = false;
    bool failed_ = false;
};

} // namespace lumivex
