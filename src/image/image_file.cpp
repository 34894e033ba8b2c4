#include "image/image_file.h"

#include "base/report.h"

#include <cerrno>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

namespace lumivex {

namespace {

unsigned char low_byte(int value) { return static_cast<unsigned char>(value & 0xff); }
unsigned char high_byte(int value) { return static_cast<unsigned char>((value >> 8) & 0xff); }

// Colour components are at most 255 by now; negative ones are written as 0.
unsigned char component_byte(int32_t c) { return c < 0 ? 0 : low_byte(c); }

} // namespace

bool is_targa_name(const char* file_name)
{
    return std::strstr(file_name, ".TGA") != nullptr || std::strstr(file_name, ".tga") != nullptr;
}

std::optional<image_format> format_for_extension(const char* path)
{
    static constexpr struct {
        const char* extension;
        image_format format;
    } formats[] = {{".png", image_format::png}, {".tga", image_format::targa}, {".raw", image_format::raw}};
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr || std::strchr(dot, '/') != nullptr)
        return std::nullopt;
    std::string extension(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& f : formats)
        if (extension == f.extension)
            return f.format;
    return std::nullopt;
}

void image_output::open_output(const image_settings& settings, const output_request& request)
{
    // a scene without FILE_NAME, or whose input ends right after it, has
    // nowhere to go
    if (settings.file_name == nullptr || settings.file_name[0] == '\0')
        fatal_error(error::no_file_name);
    format_ = is_targa_name(settings.file_name) ? image_format::targa : image_format::raw;
    if (request.format)
        format_ = *request.format;
    // a PNG holds at least one pixel each way; checked before the file is made
    if (format_ == image_format::png && (settings.x_res < 1 || settings.y_res < 1))
        fatal_error(error::png_without_pixels);
    const bool opened = request.to_standard_output ? out_file_.open_standard_output()
                                                   : out_file_.open(settings.file_name, request.jobs);
    if (!opened) {
        system_error_ = out_file_.error();
        fatal_error(error::image_not_created);
    }
    x_res_ = settings.x_res;
    row_bytes_.assign(2 + 3 * static_cast<std::size_t>(x_res_ > 0 ? x_res_ : 0), 0);
    if (format_ == image_format::png) {
        output_file& file = out_file_;
        const auto append = [&file](const unsigned char* bytes, std::size_t n) { return file.write(bytes, n); };
        png_ = std::make_unique<png_writer>(append, settings.x_res, settings.y_res, request.png_level, request.jobs);
        return;
    }

    std::vector<unsigned char> header;
    // no identification field, no colour map, uncompressed true colour, no origin
    if (format_ == image_format::targa)
        header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int16_t size : {settings.x_res, settings.y_res}) {
        header.push_back(low_byte(size));
        header.push_back(high_byte(size));
    }
    // 24 bits per pixel, origin at the top left
    if (format_ == image_format::targa) {
        header.push_back(24);
        header.push_back(32);
    }
    if (!out_file_.write(header.data(), header.size()))
        fail_write();
}

void image_output::write_line(int16_t row, const int32_t* red, const int32_t* green, const int32_t* blue)
{
    const std::size_t width = x_res_ > 0 ? static_cast<std::size_t>(x_res_) : 0;
    unsigned char* bytes = row_bytes_.data();
    std::size_t n = 0;
    if (png_ != nullptr) {
        // each pixel as red, green, blue; the compressor writes the file
        for (std::size_t x = 0; x < width; ++x) {
            bytes[n++] = component_byte(red[x]);
            bytes[n++] = component_byte(green[x]);
            bytes[n++] = component_byte(blue[x]);
        }
        // a group that could not be written stops the run at once
        if (!png_->write_row(bytes))
            fail_png_write();
        return;
    }
    if (format_ == image_format::targa) {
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
        fail_write();
}

void image_output::fail_write()
{
    system_error_ = out_file_.error();
    fatal_error(error::image_not_completed);
}

void image_output::fail_png_write()
{
    const int png_error = png_->system_error();
    system_error_ = png_error != 0 ? png_error : out_file_.error();
    fatal_error(error::image_not_completed);
}

void image_output::close_output()
{
    if (!out_file_.is_open())
        return;
    // the PNG's last rows and its end are written before the file is put in place
    if (png_ != nullptr) {
        const bool png_failed = !png_->finish();
        const int png_error = png_->system_error();
        png_.reset();
        if (png_failed) {
            system_error_ = png_error != 0 ? png_error : out_file_.error();
            out_file_.discard();
            fatal_error(error::image_not_completed);
        }
    }
    if (!out_file_.commit())
        fail_write();
}

bool image_output::complete_cut_short_png()
{
    if (out_file_.write_failed())
        return false;
    try {
        return png_->finish_cut_short();
    } catch (const std::bad_alloc&) {
        // no memory left to finish it: the earlier file stays
        return false;
    }
}

void image_output::abandon()
{
    if (png_ != nullptr) {
        const bool completed = complete_cut_short_png();
        png_->abandon();
        png_.reset();
        if (!completed) {
            out_file_.discard();
            return;
        }
    }
    if (!out_file_.is_open())
        return;
    if (out_file_.write_failed())
        out_file_.discard();
    else
        out_file_.commit();
}

} // namespace lumivex
