#include "render/image_file.h"

#include "driver/report.h"

#include <cstring>

namespace lumivex {

namespace {

unsigned char low_byte(int value) { return static_cast<unsigned char>(value & 0xff); }
unsigned char high_byte(int value) { return static_cast<unsigned char>((value >> 8) & 0xff); }

// Colour components are at most 255 by now; negative ones are written as 0.
unsigned char component_byte(int32_t c) { return c < 0 ? 0 : low_byte(c); }

} // namespace

int16_t is_targa_name(const char* file_name)
{
    return (std::strstr(file_name, ".TGA") != nullptr || std::strstr(file_name, ".tga") != nullptr) ? 1 : 0;
}

void image_output::open_output(global_info& g)
{
    // a scene without FILE_NAME has nowhere to go
    if (g.file_name == nullptr)
        fatal_error(file_error, 804);
    if (!out_file_.open(g.file_name))
        fatal_error(file_error, 804);
    g.targa_out = is_targa_name(g.file_name);
    targa_out_ = g.targa_out;
    x_res_ = g.x_res;
    row_bytes_.assign(2 + 3 * static_cast<std::size_t>(x_res_ > 0 ? x_res_ : 0), 0);

    std::vector<unsigned char> header;
    // no identification field, no colour map, uncompressed true colour, no origin
    if (targa_out_ != 0)
        header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int16_t size : {g.x_res, g.y_res}) {
        header.push_back(low_byte(size));
        header.push_back(high_byte(size));
    }
    // 24 bits per pixel, origin at the top left
    if (targa_out_ != 0) {
        header.push_back(24);
        header.push_back(32);
    }
    if (!out_file_.write(header.data(), header.size()))
        fatal_error(file_error, 805);
}

void image_output::write_line(int16_t row, const int32_t* red, const int32_t* green, const int32_t* blue)
{
    const std::size_t width = x_res_ > 0 ? static_cast<std::size_t>(x_res_) : 0;
    unsigned char* bytes = row_bytes_.data();
    std::size_t n = 0;
    if (targa_out_ != 0) {
        // each pixel as blue, green, red
        for (std::size_t x = 0; x < width; ++x) {
            bytes[n++] = component_byte(blue[x]);
            bytes[n++] = component_byte(green[x]);
            bytes[n++] = component_byte(red[x]);
        }
    } else {
        // the row number, then the red, green and blue planes
        bytes[n++] = low_byte(row);
        bytes[n++] = high_byte(row);
        for (const int32_t* plane : {red, green, blue})
            for (std::size_t x = 0; x < width; ++x)
                bytes[n++] = component_byte(plane[x]);
    }
    // a full disk or a file-size limit stops the run at the row it hits
    if (!out_file_.write(bytes, n))
        fatal_error(file_error, 805);
}

void image_output::close_output()
{
    if (out_file_.is_open() && !out_file_.commit())
        fatal_error(file_error, 805);
}

void image_output::abandon()
{
    if (!out_file_.is_open())
        return;
    if (out_file_.write_failed())
        out_file_.discard();
    else
        out_file_.commit();
}

} // namespace lumivex
