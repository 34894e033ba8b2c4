#include "render/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace lumivex {

namespace {

// libpng reports a failure by a long jump back into the function that set
// the jump; these steps hold nothing with a destructor, so none is skipped.
bool write_header(png_structp png, png_infop info, std::FILE* file, int width, int height, int level)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    // larger image data chunks than libpng's 8 KiB: fewer chunk headers and calls
    png_set_compression_buffer_size(png, 256 * 1024);
    png_write_info(png, info);
    return true;
}

bool write_png_row(png_structp png, unsigned char* row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

bool write_end(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    png_write_flush(png);
    return true;
}

// libpng's warnings (none arise for what is written here) are not shown.
void ignore_warning(png_structp, png_const_charp) {}

} // namespace

void png_writer::on_error(png_struct_def* png, const char* message)
{
    auto* self = static_cast<png_writer*>(png_get_error_ptr(png));
    // errno belongs to the thread that failed: kept for the one that reports
    self->system_error_ = errno;
    self->failure_ = message != nullptr ? message : "libpng failed";
    png_longjmp(png, 1);
}

png_writer::png_writer(std::FILE* file, int width, int height, int level)
    : row_bytes_(3 * static_cast<std::size_t>(width)), slots_(queued_rows)
{
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &png_writer::on_error, ignore_warning);
    if (png_ != nullptr)
        info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
        failed_ = true;
        failure_ = "out of memory";
        return;
    }
    if (!write_header(png_, info_, file, width, height, level)) {
        failed_ = true;
        return;
    }
    for (std::vector<unsigned char>& slot : slots_)
        slot.resize(row_bytes_);
    compressor_ = std::thread([this] { compress_rows(); });
}

void png_writer::write_row(const unsigned char* rgb)
{
    std::unique_lock<std::mutex> hold(lock_);
    // rows after a failure are dropped: finish reports it
    changed_.wait(hold, [&] { return queued_ < queued_rows || failed_ || !compressor_.joinable(); });
    if (failed_ || !compressor_.joinable())
        return;
    std::vector<unsigned char>& slot = slots_[(first_queued_ + queued_) % queued_rows];
    std::memcpy(slot.data(), rgb, row_bytes_);
    ++queued_;
    changed_.notify_all();
}

void png_writer::compress_rows()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return queued_ > 0 || no_more_rows_ || abandoning_; });
        if (abandoning_)
            return;
        if (queued_ == 0)
            break;
        // the slot stays the compressor's until it is counted free again
        unsigned char* row = slots_[first_queued_].data();
        hold.unlock();
        const bool written = write_png_row(png_, row);
        hold.lock();
        first_queued_ = (first_queued_ + 1) % queued_rows;
        --queued_;
        changed_.notify_all();
        if (!written) {
            failed_ = true;
            return;
        }
    }
    hold.unlock();
    const bool ended = write_end(png_, info_);
    hold.lock();
    if (!ended)
        failed_ = true;
}

void png_writer::stop_compressor()
{
    if (compressor_.joinable())
        compressor_.join();
    png_destroy_write_struct(&png_, &info_);
}

bool png_writer::finish()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        no_more_rows_ = true;
    }
    changed_.notify_all();
    stop_compressor();
    return !failed_;
}

void png_writer::abandon()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        abandoning_ = true;
    }
    changed_.notify_all();
    stop_compressor();
}

} // namespace lumivex
