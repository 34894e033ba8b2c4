// The output image: an uncompressed 24-bit TARGA file, or the raw planar
// layout (width, height, then per row its number and the red, green and blue
// planes), chosen by the file's name.
#pragma once

#include "driver/settings.h"
#include "render/output_file.h"

#include <cstdint>
#include <vector>

namespace lumivex {

class image_output {
public:
    image_output() = default;
    image_output(const image_output&) = delete;
    image_output& operator=(const image_output&) = delete;
    // A file still open (a run ended by a fatal error) keeps its header and
    // every completed row.
    ~image_output() { abandon(); }

    // Creates the file named by FILE_NAME and writes its header (fatal 804).
    // The file is written under a temporary name and put in place when the
    // run ends (see output_file.h).
    void open_output(global_info& g);
    // Appends one row; components below 0 are written as 0.  A failed write
    // is fatal 805.
    void write_line(int16_t row, const int32_t* red, const int32_t* green, const int32_t* blue);
    // Closes the file and puts it in place; a failure to write it out is
    // fatal 805, and the earlier file of the name is left as it was.
    void close_output();
    // After a fatal error: the header and the rows written so far are put in
    // place, unless writing is what failed; then nothing of the new file is.
    void abandon();

private:
    output_file out_file_;
    int16_t targa_out_ = 0;
    int16_t x_res_ = 0;
    std::vector<unsigned char> row_bytes_;
};

// 1 when the name asks for the TARGA layout: ".TGA" or ".tga" anywhere in it.
int16_t is_targa_name(const char* file_name);

} // namespace lumivex
