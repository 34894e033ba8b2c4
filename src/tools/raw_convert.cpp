#include "tools/raw_convert.h"

#include "image/output_file.h"
#include "image/png_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>


namespace lumivex {

namespace {

// What went wrong, and with which of the two files.
struct fault {
    std::string file;
    std::string what;
};
using outcome = std::optional<fault>;

struct image_size {
    int width = 0;
    int height = 0;
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Sizes and row numbers are stored as 16-bit signed values, low byte first.
int read_int16(const unsigned char* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

void put_int16(int value, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(value & 0xff);
    bytes[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

std::string counted(std::uint64_t n, const char* thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string system_message(int error_number) { return std::strerror(error_number); }

// The input file, read front to back with a count of the bytes so far.
class raw_input {
public:
    raw_input(std::FILE* file, const std::string& name) : file_(file), name_(name) {}

    std::size_t read(unsigned char* bytes, std::size_t n)
    {
        const std::size_t got = std::fread(bytes, 1, n, file_);
        bytes_read_ += got;
        return got;
    }

    // The rest of the file, counted without being kept.
    std::uint64_t skip_rest()
    {
        std::array<unsigned char, 8192> chunk;
        std::uint64_t rest = 0;
        while (std::size_t got = read(chunk.data(), chunk.size()))
            rest += got;
        return rest;
    }

    // After a short read: a read error if there was one, else the file is cut short.
    fault cut_short(const std::string& what) const
    {
        if (std::ferror(file_) != 0)
            return read_error();
        return bad("truncated: " + what + " (file ends after " + counted(bytes_read_, "byte") + ")");
    }

    fault read_error() const { return bad("read error: " + system_message(errno)); }
    bool failed() const { return std::ferror(file_) != 0; }
    fault bad(const std::string& what) const { return {name_, what}; }

private:
    std::FILE* file_;
    std::string name_;
    std::uint64_t bytes_read_ = 0;
};

// The TARGA or PNG file, written under a temporary name beside its final one and put
// in place by commit (see output_file.h): a failed conversion leaves nothing
// behind and an older file of the final name untouched.
class temporary_output {
public:
    explicit temporary_output(const std::string& final_path) : final_path_(final_path) {}

    outcome create()
    {
        if (!file_.open(final_path_))
            return fault{final_path_, "cannot create: " + system_message(file_.error())};
        return std::nullopt;
    }

    outcome write(const unsigned char* bytes, std::size_t n)
    {
        if (!file_.write(bytes, n))
            return fault{final_path_, "write error: " + system_message(file_.error())};
        return std::nullopt;
    }

    outcome commit()
    {
        if (!file_.commit())
            return fault{final_path_, "write error: " + system_message(file_.error())};
        return std::nullopt;
    }

private:
    std::string final_path_;
    output_file file_;
};

outcome read_header(raw_input& in, image_size& size)
{
    std::array<unsigned char, 4> header;
    if (in.read(header.data(), header.size()) < header.size())
        return in.cut_short("the header is incomplete");
    size.width = read_int16(&header[0]);
    size.height = read_int16(&header[2]);
    // the renderer never writes a negative size: the file is not one of its images
    if (size.width < 0)
        return in.bad("width " + std::to_string(size.width) + " in the header");
    if (size.height < 0)
        return in.bad("height " + std::to_string(size.height) + " in the header");
    return std::nullopt;
}

outcome write_targa_header(const image_size& size, temporary_output& out)
{
    // no identification field, no colour map, uncompressed true colour, no origin
    std::array<unsigned char, 18> header{0, 0, 2};
    put_int16(size.width, &header[12]);
    put_int16(size.height, &header[14]);
    // 24 bits per pixel, origin at the top left
    header[16] = 24;
    header[17] = 32;
    return out.write(header.data(), header.size());
}

// One row record (its number, then the red, green and blue planes) as
// pixels, each blue, green, red for TARGA or red, green, blue for PNG.
void planes_to_pixels(const std::vector<unsigned char>& record, int width, bool rgb,
                      std::vector<unsigned char>& pixels)
{
    const unsigned char* red = record.data() + 2;
    const unsigned char* green = red + width;
    const unsigned char* blue = green + width;
    const unsigned char* first = rgb ? red : blue;
    const unsigned char* last = rgb ? blue : red;
    for (int x = 0; x < width; ++x) {
        pixels[3 * x] = first[x];
        pixels[3 * x + 1] = green[x];
        pixels[3 * x + 2] = last[x];
    }
}

// The PNG file's writer, or none for TARGA.
using png_output = std::unique_ptr<png_writer>;

outcome convert_rows(raw_input& in, const image_size& size, temporary_output& out, png_writer* png)
{
    std::vector<unsigned char> record(2 + 3 * static_cast<std::size_t>(size.width));
    std::vector<unsigned char> pixels(3 * static_cast<std::size_t>(size.width));
    const std::string of_height = " of " + std::to_string(size.height);
    for (int row = 0; row < size.height; ++row) {
        // the whole record, or where the file stops
        const std::size_t got = in.read(record.data(), record.size());
        if (got == 0)
            return in.cut_short("row " + std::to_string(row) + of_height + " is missing");
        if (got < record.size())
            return in.cut_short("row " + std::to_string(row) + of_height + " is incomplete");
        // records come in row order, each row exactly once
        const int numbered = read_int16(record.data());
        if (numbered != row)
            return in.bad("row record " + std::to_string(row) + " is numbered " + std::to_string(numbered));
        planes_to_pixels(record, size.width, png != nullptr, pixels);
        if (png != nullptr)
            png->write_row(pixels.data());
        else if (outcome failed = out.write(pixels.data(), pixels.size()))
            return failed;
    }
    return std::nullopt;
}

bool names_png(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string extension = path.substr(path.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

// A PNG's header is written by its writer, which needs a pixel each way.
outcome start_png(const image_size& size, temporary_output& out, const std::string& out_path, png_output& png)
{
    if (size.width < 1 || size.height < 1)
        return fault{out_path, "a PNG image needs at least 1 by 1 pixels, the input has " +
                                   std::to_string(size.width) + " by " + std::to_string(size.height)};
    const auto append = [&out](const unsigned char* bytes, std::size_t n) { return !out.write(bytes, n); };
    png = std::make_unique<png_writer>(append, size.width, size.height, 1);
    return std::nullopt;
}

outcome finish_png(png_writer& png, const std::string& out_path)
{
    if (png.finish())
        return std::nullopt;
    return fault{out_path, "write error: " + (png.system_error() != 0 ? system_message(png.system_error()) : png.failure())};
}

outcome check_nothing_follows(raw_input& in, const image_size& size)
{
    const std::uint64_t extra = in.skip_rest();
    if (in.failed())
        return in.read_error();
    if (extra != 0)
        return in.bad("file is " + counted(extra, "byte") + " longer than " + counted(size.height, "row") +
                      " of " + counted(size.width, "pixel"));
    return std::nullopt;
}

outcome convert(const std::string& in_path, const std::string& out_path)
{
    file_handle in_file(std::fopen(in_path.c_str(), "rb"));
    if (in_file == nullptr)
        return fault{in_path, "cannot open: " + system_message(errno)};
    raw_input in(in_file.get(), in_path);
    image_size size;
    if (outcome failed = read_header(in, size))
        return failed;
    temporary_output out(out_path);
    if (outcome failed = out.create())
        return failed;
    png_output png;
    if (outcome failed = names_png(out_path) ? start_png(size, out, out_path, png) : write_targa_header(size, out))
        return failed;
    if (outcome failed = convert_rows(in, size, out, png.get()))
        return failed;
    if (outcome failed = check_nothing_follows(in, size))
        return failed;
    if (png != nullptr)
        if (outcome failed = finish_png(*png, out_path))
            return failed;
    return out.commit();
}

} // namespace

int convert_raw_to_targa(const std::string& in_path, const std::string& out_path, std::ostream& err)
{
    const outcome failed = convert(in_path, out_path);
    if (!failed)
        return 0;
    err << "lumivex-raw: " << failed->file << ": " << failed->what << "\n";
    return 1;
}

int run_lumivex_raw(int argc, const char* const* argv, std::ostream& err)
{
    if (argc != 3) {
        err << "usage: lumivex-raw IN OUT.tga|OUT.png\n";
        return 2;
    }
    return convert_raw_to_targa(argv[1], argv[2], err);
}

} // namespace lumivex
