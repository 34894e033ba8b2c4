/*
 * Keeps the finished rows of a render in a file as a chain of sealed records, and reads that chain
 * back. read_resume_state follows the records as long as each starts at the row where the last one
 * ended, and fills the resume_point that resume_writer::start takes to cut the file to its valid
 * length. After start, row_written gathers rows, append_record seals them, and the disk thread
 * writes and syncs them; the two threads meet in records_, under lock_. The descriptor is closed
 * only after that thread is joined.
 */
#include "app/resume_state.h"

#include "image/temporary_files.h"
#include "scan/little_endian.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumivex {

namespace {

constexpr char state_magic[8] = {'L', 'V', 'X', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t state_format_version = 1;
constexpr std::size_t digest_bytes = 32;

// Bytes closed by their own digest.
void seal(byte_writer& w)
{
    const band_digest d = sha256(w.bytes.data(), w.bytes.size());
    w.raw(d.data(), d.size());
}

// The length is fixed: 8 + 4 + 32 + 4 + 4 + 32 = 84 bytes. The reader builds the header it expects
// and compares the bytes, so the fields are not parsed one by one.
std::string header_bytes(const band_digest& job, int width, int height)
{
    byte_writer w;
    w.raw(state_magic, sizeof state_magic);
    w.u32(state_format_version);
    w.raw(job.data(), job.size());
    w.i32(width);
    w.i32(height);
    seal(w);
    return std::move(w.bytes);
}

bool sealed(const std::string& bytes, std::size_t at, std::size_t length)
{
    // A length below the digest's would make the subtraction below wrap round.
    if (length < digest_bytes || at + length > bytes.size())
        return false;
    const band_digest d = sha256(bytes.data() + at, length - digest_bytes);
    return std::memcmp(d.data(), bytes.data() + at + length - digest_bytes, digest_bytes) == 0;
}

bool write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too; trying again could loop without end.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The fixed part of a record before its pixels.
constexpr std::size_t record_head_bytes = 4 + 4 + 2 + 7 * 8;

} // namespace

std::string resume_state_path(const std::string& image_path) { return temporary_stem(image_path) + "state"; }

resume_found read_resume_state(const std::string& path, const band_digest& job, int width, int height,
                               resume_point& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return resume_found::nothing;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = std::move(buffer).str();
    const std::string header = header_bytes(job, width, height);
    // A file shorter than the header, even an empty one, is other_job as well. In that case out is
    // left untouched.
    if (bytes.size() < header.size() || bytes.compare(0, header.size(), header) != 0)
        return resume_found::other_job;
    out = resume_point{};
    out.state_bytes = header.size();
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width > 0 ? width : 0);
    // the records in order; the first one cut short or out of place ends them
    for (std::size_t at = header.size(); at + record_head_bytes <= bytes.size();) {
        byte_reader r(bytes.data() + at, record_head_bytes);
        const int first = r.i32();
        const int rows = r.i32();
        const int16_t seed = static_cast<int16_t>(r.u16());
        const statistics counted = read_counters(r);
        // These numbers are not yet covered by the digest check. Subtracting from height avoids
        // the overflow that first + rows could give, and bounds the length worked out next.
        if (first != out.rows || rows <= 0 || rows > height - first)
            break;
        // Two rows of 100 pixels take 66 + 600 + 32 = 698 bytes; as the first record, after the 84
        // bytes of header, they bring state_bytes to 782.
        const std::size_t length = record_head_bytes + static_cast<std::size_t>(rows) * row_bytes + digest_bytes;
        if (!sealed(bytes, at, length))
            break;
        const char* pixels = bytes.data() + at + record_head_bytes;
        out.pixels.insert(out.pixels.end(), pixels, pixels + static_cast<std::size_t>(rows) * row_bytes);
        out.rows = first + rows;
        out.seed = seed;
        // A record holds the totals of all rows so far, so the last one replaces the earlier
        // counts and is not added to them.
        out.counted = counted;
        at += length;
        out.state_bytes = at;
    }
    return resume_found::usable;
}

resume_writer::resume_writer(std::string path, const band_digest& job, int width, int height,
                             std::chrono::milliseconds interval)
    : path_(std::move(path)), job_(job), width_(width > 0 ? width : 0), height_(height), interval_(interval)
{
}

resume_writer::~resume_writer()
{
    stop_writing();
    if (fd_ >= 0)
        close(fd_);
}

void resume_writer::stop_writing()
{
    // Makes a second call harmless, as when the destructor runs after remove, and covers a writer
    // whose thread was not started.
    if (!disk_.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    records_ready_.notify_one();
    disk_.join();
}

void resume_writer::write_records()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        records_ready_.wait(hold, [&] { return stopping_ || !records_.empty(); });
        // A request to stop is obeyed only once records_ is empty, so records already handed over
        // are dealt with first.
        if (records_.empty())
            return;
        std::string bytes;
        // The records are taken out under the lock and written without it, so that append_record
        // can hand over more while the disk is busy.
        bytes.swap(records_);
        hold.unlock();
        // on the disk before the next: a power cut loses at most the records after it
        const bool written = !failed_ && write_all(fd_, bytes) && fdatasync(fd_) == 0;
        hold.lock();
        // After one failure nothing more is written: a later record would lie behind a broken one,
        // where the reader does not reach.
        failed_ = failed_ || !written;
    }
}

void resume_writer::start(const resume_point* from)
{
    const std::string header = header_bytes(job_, width_, height_);
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return;
    // the valid records stay; anything after them (a record cut short) goes
    const bool going_on = from != nullptr && from->rows > 0;
    // A state with a valid header but no valid record has rows 0; it is emptied and its header
    // written again.
    const off_t keep = going_on ? static_cast<off_t>(from->state_bytes) : 0;
    if (ftruncate(fd_, keep) != 0 || (!going_on && !write_all(fd_, header))) {
        close(fd_);
        fd_ = -1;
        return;
    }
    // When going on, the offset is still 0 after the open, and the next record would overwrite the
    // header.
    lseek(fd_, 0, SEEK_END);
    last_ = std::chrono::steady_clock::now();
    try {
        disk_ = std::thread([this] { write_records(); });
    } catch (const std::system_error&) {
        // no thread: the records are written as they are made
    }
}

void resume_writer::row_written(int row, const int32_t* red, const int32_t* green, const int32_t* blue,
                                int16_t next_seed, const statistics& counted)
{
    if (fd_ < 0)
        return;
    // Rows must come one after another from the resume point on, since a record stores only its
    // first row and their number, and the reader stops at a gap.
    if (pending_rows_ == 0)
        first_pending_ = row;
    // the bytes as the image holds them
    const auto byte_of = [](int32_t c) { return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
    for (int x = 0; x < width_; ++x) {
        pending_.push_back(byte_of(red[x]));
        pending_.push_back(byte_of(green[x]));
        pending_.push_back(byte_of(blue[x]));
    }
    ++pending_rows_;
    next_seed_ = next_seed;
    counted_ = counted;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= interval_) {
        append_record();
        last_ = now;
    }
}

void resume_writer::append_record()
{
    byte_writer w;
    w.i32(first_pending_);
    w.i32(pending_rows_);
    w.u16(static_cast<uint16_t>(next_seed_));
    write_counters(w, counted_);
    w.raw(pending_.data(), pending_.size());
    seal(w);
    pending_.clear();
    pending_rows_ = 0;
    if (!disk_.joinable()) {
        if (!write_all(fd_, w.bytes) || fdatasync(fd_) != 0) {
            close(fd_);
            fd_ = -1;
        }
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        records_ += w.bytes;
    }
    records_ready_.notify_one();
}

void resume_writer::remove()
{
    // The thread uses fd_ without the lock, so it must have ended before the descriptor is closed.
    stop_writing();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

} // namespace lumivex
