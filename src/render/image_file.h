// The output image: an uncompressed 24-bit TARGA file, or the raw planar
// layout (width, height, then per row its number and the red, green and blue
// planes), chosen by the file's name.
#pragma once

#include "driver/settings.h"

#include <cstdint>
#include <cstdio>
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
    void open_output(global_info& g);
    // Appends one row; components below 0 are written as 0.
    void write_line(int16_t row, const int32_t* red, const int32_t* green, const int32_t* blue);
    // Closes the file; a failure to write it out is fatal 805.
    void close_output();
    // Flushes and closes without judging the outcome.
    void abandon();

private:
    std::FILE* out_file_ = nullptr;
    int16_t targa_out_ = 0;
    int16_t x_res_ = 0;
    std::vector<unsigned char> row_bytes_;
};

// 1 when the name asks for the TARGA layout: ".TGA" or ".tga" anywhere in it.
int16_t is_targa_name(const char* file_name);

} // namespace lumivex
