// A band file: what one process that traced a band of the image's rows
// leaves for the merge, which colours the rows once every band is known.
//
// A row's colours depend on the dither seed where it starts, and so on how
// many dither values every row above it drew; the rest of its trace does
// not.  A band therefore keeps each row's fold (see trace/ray_fold.h) and its
// count of draws, and the merge works out the seeds in row order.  The file
// also carries the scene's text and the options that shape the image, so the
// merge needs nothing else, and a digest of them that names the job.
//
// Layout, every number little-endian: the 8 bytes "LVXBAND\n"; the format
// version (u32); the file's length in bytes (u64); the program version; K, N
// (u32); the first row and the row after the last, the image's width and
// height (i32); the job digest (32 bytes); the scene's text; the number of
// options (u32) and each option; the seven counters (i64); whether the
// adaptive form's noise-free picture follows (u8) and its bytes, three a
// pixel, for the band's rows; then per row whether it is folded (u8), its
// draws (i64), its fold's nodes and losses (u64 each) and the fold,
// compressed with zlib (u64 length, bytes); last the SHA-256 of everything
// before it.  A text is a u64 length and its bytes.
#pragma once

#include "base/statistics.h"
#include "trace/ray_fold.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivex {

// The version of the layout above that this program writes and reads.
inline constexpr uint32_t band_format_version = 1;

using band_digest = std::array<uint8_t, 32>;

// One traced row, its fold compressed.
struct band_row {
    bool folded = false;   // false: the fold outgrew its bound, and the merge traces the row again
    int64_t draws = 0;
    uint64_t nodes = 0;
    uint64_t losses = 0;
    std::string packed;    // the fold, compressed; empty when not folded
};

struct band_contents {
    std::string program_version;
    uint32_t band = 0;    // K, from 1
    uint32_t bands = 0;   // N
    int32_t first_row = 0;
    int32_t end_row = 0;  // the row after the last
    int32_t width = 0;
    int32_t height = 0;
    band_digest job{};
    std::string scene_text;
    std::vector<std::string> options;   // the options that shape the image, names and values in turn
    statistics counters{};
    bool adaptive = false;
    std::vector<uint8_t> noise_free;    // adaptive: the band's rows of the noise-free picture
    std::vector<band_row> rows;         // end_row − first_row of them
};

// SHA-256 of the bytes.
band_digest sha256(const char* bytes, std::size_t size);

// The digest that names a job: the scene's bytes and the options, each
// with its length, so that no two jobs share their pieces' bytes.
band_digest job_digest(const std::string& scene_text, const std::vector<std::string>& options);

// The fold compressed; and back, false when the bytes are no such fold.
band_row pack_row(const ray_fold& fold, bool folded, int64_t draws);
bool unpack_row(const band_row& row, ray_fold& fold);
// The same, unpacking through scratch, a buffer kept for the next row.
bool unpack_row(const band_row& row, ray_fold& fold, std::string& scratch);

// The whole file's bytes.
std::string encode_band(const band_contents& band);

enum class band_read_result : uint8_t { ok, not_a_band, newer_format, truncated, corrupt };

// The file's bytes read back; anything but ok leaves out unspecified.  The
// length and the closing digest are checked before any field is believed.
band_read_result decode_band(const std::string& bytes, band_contents& out);
// The format version a file claims (0 when it cannot say): for the report
// of a newer one.
uint32_t claimed_band_format(const std::string& bytes);

} // namespace lumivex
