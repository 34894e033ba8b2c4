#include "image/png_file.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace lumivex {

// Consecutive rows with the row above the first, and what they became.
struct png_writer::row_group {
    int rows = 0;
    bool last = false;        // holds the image's last row
    bool taken = false;       // a compressor works on it
    bool compressed = false;  // ready to be written
    std::vector<unsigned char> above;    // the row above the first one (zero for the top row)
    std::vector<unsigned char> pixels;   // the rows, red, green, blue
    std::vector<unsigned char> stream;   // the filtered rows, compressed
    unsigned long adler = 1;             // checksum of the filtered rows
    std::size_t filtered_length = 0;
};

namespace {

constexpr std::size_t bytes_per_pixel = 3;
constexpr std::size_t group_bytes = 128 * 1024;

// libpng reports a failure by a long jump back into the function that set
// the jump; these steps hold nothing with a destructor, so none is skipped.
bool write_header(png_structp png, png_infop info, int width, int height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool write_chunk(png_structp png, const char* type, const unsigned char* data, std::size_t length)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, length);
    return true;
}

bool write_end(png_structp png)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

// libpng's warnings (none arise for what is written here) are not shown.
void ignore_warning(png_structp, png_const_charp) {}

// The sink's owner flushes when it closes.
void no_flush(png_structp) {}

// The five predictors of PNG filtering, for byte x of a row: a is the byte
// one pixel to the left, b the one above, c the one above on the left.
unsigned char paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

unsigned char filtered_byte(int type, const unsigned char* row, const unsigned char* above, std::size_t x)
{
    const int a = x >= bytes_per_pixel ? row[x - bytes_per_pixel] : 0;
    const int b = above[x];
    const int c = x >= bytes_per_pixel ? above[x - bytes_per_pixel] : 0;
    switch (type) {
    case 1: return static_cast<unsigned char>(row[x] - a);
    case 2: return static_cast<unsigned char>(row[x] - b);
    case 3: return static_cast<unsigned char>(row[x] - (a + b) / 2);
    case 4: return static_cast<unsigned char>(row[x] - paeth(a, b, c));
    default: return row[x];
    }
}

// One row as its filter type and filtered bytes: the filter whose bytes,
// read as signed, add up to the smallest magnitude (libpng's rule of thumb).
void filter_row(const unsigned char* row, const unsigned char* above, std::size_t n, unsigned char* out)
{
    int best_type = 0;
    unsigned long best_sum = ~0ul;
    for (int type = 0; type < 5; ++type) {
        unsigned long sum = 0;
        for (std::size_t x = 0; x < n && sum < best_sum; ++x)
            sum += static_cast<unsigned long>(std::abs(static_cast<signed char>(filtered_byte(type, row, above, x))));
        if (sum < best_sum) {
            best_sum = sum;
            best_type = type;
        }
    }
    out[0] = static_cast<unsigned char>(best_type);
    for (std::size_t x = 0; x < n; ++x)
        out[1 + x] = filtered_byte(best_type, row, above, x);
}

// The zlib header of the stream: deflate with a 32 KiB window, the level
// named, no preset dictionary, and the check bits that make it a multiple of 31.
void append_zlib_header(std::vector<unsigned char>& out, int level)
{
    const int method = 0x78;
    const int level_bits = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    int flags = level_bits << 6;
    flags += 31 - (method * 256 + flags) % 31;
    out.push_back(static_cast<unsigned char>(method));
    out.push_back(static_cast<unsigned char>(flags));
}

// The group's rows filtered and compressed as raw deflate data: ended by a
// flush to a byte boundary, or for the last group by the stream's end, so that
// the groups joined in order are one deflate stream. Empty when zlib failed.
bool compress_group(png_writer::row_group& group, std::size_t row_bytes, int level)
{
    std::vector<unsigned char> filtered(static_cast<std::size_t>(group.rows) * (row_bytes + 1));
    const unsigned char* above = group.above.data();
    for (int r = 0; r < group.rows; ++r) {
        const unsigned char* row = group.pixels.data() + static_cast<std::size_t>(r) * row_bytes;
        filter_row(row, above, row_bytes, filtered.data() + static_cast<std::size_t>(r) * (row_bytes + 1));
        above = row;
    }
    group.filtered_length = filtered.size();
    group.adler = adler32(adler32(0, nullptr, 0), filtered.data(), static_cast<uInt>(filtered.size()));

    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // room for the worst case and the flush marker
    group.stream.resize(deflateBound(&z, static_cast<uLong>(filtered.size())) + 64);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = group.stream.data();
    z.avail_out = static_cast<uInt>(group.stream.size());
    const int result = deflate(&z, group.last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool complete = group.last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    group.stream.resize(group.stream.size() - z.avail_out);
    deflateEnd(&z);
    // the pixels are not needed any more
    std::vector<unsigned char>().swap(group.pixels);
    return complete;
}

} // namespace

void png_writer::on_error(png_struct_def* png, const char* message)
{
    auto* self = static_cast<png_writer*>(png_get_error_ptr(png));
    // only the one thread that writes gets here; errno is that thread's own
    self->png_errno_ = errno;
    self->png_message_ = message != nullptr ? message : "libpng failed";
    png_longjmp(png, 1);
}

void png_writer::on_write(png_struct_def* png, unsigned char* bytes, std::size_t n)
{
    auto* self = static_cast<png_writer*>(png_get_io_ptr(png));
    if (!self->sink_(bytes, n))
        png_error(png, "write error");
}

png_writer::png_writer(png_sink sink, int width, int height, int level, job_runner* jobs)
    : sink_(std::move(sink)), jobs_(jobs), level_(level), height_(height),
      row_bytes_(bytes_per_pixel * static_cast<std::size_t>(width))
{
    group_rows_ = static_cast<int>(std::clamp<std::size_t>(group_bytes / std::max<std::size_t>(row_bytes_, 1), 1, 256));
    // a group for each thread to compress, and two being filled and written
    groups_held_ = (jobs_ != nullptr ? jobs_->size() : 0) + 2;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &png_writer::on_error, ignore_warning);
    if (png_ != nullptr)
        info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
        fail("out of memory");
        return;
    }
    png_set_write_fn(png_, this, &png_writer::on_write, no_flush);
    if (!write_header(png_, info_, width, height)) {
        system_error_ = png_errno_;
        fail(png_message_);
        return;
    }
    row_above_.assign(row_bytes_, 0);
    start_group();
}

png_writer::~png_writer() { abandon(); }

void png_writer::start_group()
{
    filling_ = std::make_unique<row_group>();
    filling_->above = row_above_;
    filling_->pixels.reserve(static_cast<std::size_t>(group_rows_) * row_bytes_);
}

bool png_writer::write_row(const unsigned char* rgb)
{
    if (filling_ == nullptr || rows_given_ >= height_) {
        std::lock_guard<std::mutex> hold(lock_);
        return !failed_;
    }
    filling_->pixels.insert(filling_->pixels.end(), rgb, rgb + row_bytes_);
    ++filling_->rows;
    ++rows_given_;
    if (filling_->rows == group_rows_ || rows_given_ == height_) {
        std::memcpy(row_above_.data(), rgb, row_bytes_);
        hand_over_group();
    }
    std::lock_guard<std::mutex> hold(lock_);
    return !failed_;
}

void png_writer::hand_over_group()
{
    filling_->last = rows_given_ == height_;
    std::unique_lock<std::mutex> hold(lock_);
    // rows after a failure are dropped: write_row and finish report it
    changed_.wait(hold, [&] { return handed_over_.size() < groups_held_ || failed_; });
    const bool handed = !failed_;
    if (handed) {
        handed_over_.push_back(std::move(filling_));
        ++compressing_;
    }
    hold.unlock();
    // on a thread of the pool, or here when it has none to spare
    if (handed && (jobs_ == nullptr || !jobs_->offer([this] { compress_next_group(); })))
        compress_next_group();
    if (rows_given_ < height_)
        start_group();
    else
        filling_.reset();
}

// One compression job: the first group handed over and not yet taken, then
// the finished groups at the head of the list.
void png_writer::compress_next_group()
{
    std::unique_lock<std::mutex> hold(lock_);
    const auto next = std::find_if(handed_over_.begin(), handed_over_.end(), [](const auto& g) { return !g->taken; });
    if (!abandoning_ && !failed_ && next != handed_over_.end()) {
        // the group stays in the list, and so in place, until it is written
        row_group& group = **next;
        group.taken = true;
        hold.unlock();
        bool compressed = false;
        try {
            compressed = compress_group(group, row_bytes_, level_);
        } catch (const std::bad_alloc&) {
            // no memory for the filtered rows: the image cannot be completed
        }
        hold.lock();
        if (!compressed)
            fail("zlib failed to compress");
        else {
            group.compressed = true;
            write_finished_groups(hold);
        }
    }
    --compressing_;
    changed_.notify_all();
}

// Writes the compressed groups at the head of the list, in order; one thread
// at a time does it, the others leave their groups to it.
void png_writer::write_finished_groups(std::unique_lock<std::mutex>& hold)
{
    if (writing_)
        return;
    writing_ = true;
    while (!failed_ && !handed_over_.empty() && handed_over_.front()->compressed) {
        std::unique_ptr<row_group> group = std::move(handed_over_.front());
        handed_over_.pop_front();
        changed_.notify_all();
        hold.unlock();
        const bool written = write_group(*group);
        hold.lock();
        if (!written) {
            system_error_ = png_errno_;
            fail(png_message_);
        }
    }
    writing_ = false;
    changed_.notify_all();
}

// One group as image data: the stream's header before the first, its
// checksum after the last.
bool png_writer::write_group(row_group& group)
{
    std::vector<unsigned char> data;
    if (!stream_started_) {
        append_zlib_header(data, level_);
        stream_started_ = true;
    }
    data.insert(data.end(), group.stream.begin(), group.stream.end());
    stream_adler_ = adler32_combine(stream_adler_, group.adler, static_cast<z_off_t>(group.filtered_length));
    if (group.last)
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<unsigned char>((stream_adler_ >> shift) & 0xff));
    return write_chunk(png_, "IDAT", data.data(), data.size());
}

// Callers hold the lock.
void png_writer::fail(const std::string& why)
{
    if (!failed_)
        failure_ = why;
    failed_ = true;
    changed_.notify_all();
}

std::string png_writer::failure() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return failure_;
}

int png_writer::system_error() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return system_error_;
}

void png_writer::wait_for_compressors()
{
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return compressing_ == 0; });
}

bool png_writer::finish() { return end_image(""); }

bool png_writer::finish_cut_short()
{
    const int finished = rows_given_;
    // black rows, each filtered to zeros: they cost next to nothing compressed
    const std::vector<unsigned char> black(row_bytes_, 0);
    while (rows_given_ < height_ && write_row(black.data())) {
    }
    return end_image("Comment" + std::string(1, '\0') + std::to_string(finished) + " of " + std::to_string(height_) +
                     " rows finished; the rows below them are black: the run stopped with an error");
}

// The end of the image, after a text chunk holding note when there is one.
bool png_writer::end_image(const std::string& note)
{
    wait_for_compressors();
    bool complete = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!failed_ && rows_given_ < height_)
            fail("the image has rows missing");
        complete = !failed_ && handed_over_.empty();
    }
    if (complete && !note.empty() &&
        !write_chunk(png_, "tEXt", reinterpret_cast<const unsigned char*>(note.data()), note.size()))
        complete = false;
    if (complete && !write_end(png_))
        complete = false;
    if (!complete && png_ != nullptr) {
        std::lock_guard<std::mutex> hold(lock_);
        if (system_error_ == 0)
            system_error_ = png_errno_;
        fail(png_message_.empty() ? "libpng failed" : png_message_);
    }
    png_destroy_write_struct(&png_, &info_);
    return complete;
}

void png_writer::abandon()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        abandoning_ = true;
    }
    wait_for_compressors();
    png_destroy_write_struct(&png_, &info_);
}

} // namespace lumivex
