// The output image: an uncompressed 24-bit TARGA file, the raw planar
// layout (width, height, then per row its number and the red, green and blue
// planes), or a PNG file, chosen by the file's name.
#pragma once

#include "image/output_file.h"
#include "base/job_runner.h"
#include "image/png_file.h"
#include "scene/settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumivex {

enum class image_format : uint8_t { targa, raw, png };

// The format a path given with -o asks for by its extension, in any case:
// .png, .tga or .raw; none for any other.
std::optional<image_format> format_for_extension(const char* path);

// How the image is written when the command line chose it; by default the
// layout follows FILE_NAME's classic rule.
struct output_request {
    std::optional<image_format> format;
    int png_level = 1;
    job_runner* jobs = nullptr;   // where a PNG is compressed (null: by the writer)
    bool to_standard_output = false;   // written into standard output, not a file
};

class image_output {
public:
    image_output() = default;
    image_output(const image_output&) = delete;
    image_output& operator=(const image_output&) = delete;
    // A file still open (a run ended by a fatal error) keeps its header and
    // every completed row.
    ~image_output() { abandon(); }

    // Creates the file named by file_name and writes its header (fatal 804;
    // a PNG without pixels, 807).  The file is written under a temporary name
    // and put in place when the run ends (see output_file.h).
    void open_output(const image_settings& settings, const output_request& request = {});
    // Appends one row; components below 0 are written as 0.  A failed write
    // is fatal 805.
    void write_line(int16_t row, const int32_t* red, const int32_t* green, const int32_t* blue);
    // Closes the file and puts it in place; a failure to write it out is
    // fatal 805, and the earlier file of the name is left as it was.
    void close_output();
    // After a fatal error: the header and the rows written so far are put in
    // place (a PNG is completed with black rows and a note of how many rows
    // are finished), unless writing is what failed; then nothing of the new
    // file is, and the earlier file of the name is left as it was.
    void abandon();

    // The system's error number of the failure that stopped open_output or
    // close_output, or 0.
    int system_error() const { return system_error_; }

private:
    // Notes the system's reason and stops the run with fatal 805.
    [[noreturn]] void fail_write();
    [[noreturn]] void fail_png_write();
    // A PNG cut short by a fault, completed so that it opens; false when
    // that cannot be had.
    bool complete_cut_short_png();

    output_file out_file_;
    image_format format_ = image_format::raw;
    std::unique_ptr<png_writer> png_;
    int system_error_ = 0;
    int16_t x_res_ = 0;
    std::vector<unsigned char> row_bytes_;
};

// True when the name asks for the TARGA layout: ".TGA" or ".tga" anywhere in it.
bool is_targa_name(const char* file_name);

} // namespace lumivex
