#include "scan/progress.h"

#include <cstdio>
#include <string>

namespace lumivex {

namespace {

// The live line is redrawn at most this often.
constexpr std::chrono::milliseconds redraw_interval{100};
constexpr int bar_cells = 20;

// Three backspaces and the row number in three places: exactly six bytes, so
// a four-digit row number loses its last digit.
void report_progress(std::ostream& err, int16_t row)
{
    char text[32];
    std::snprintf(text, sizeof text, "\b\b\b%3d", row);
    err.write(text, 6);
    err.flush();
}

// Seconds with two decimals below a minute, then minutes and seconds.
std::string duration_text(double seconds)
{
    char text[32];
    if (seconds < 60.0) {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    } else {
        const long whole = static_cast<long>(seconds);
        std::snprintf(text, sizeof text, "%ld:%02ld min", whole / 60, whole % 60);
    }
    return text;
}

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

progress_display::progress_display(std::ostream& err, progress_style style, int width, int height, unsigned threads)
    : err_(err), style_(style == progress_style::automatic ? progress_style::classic : style), width_(width),
      height_(height), threads_(threads)
{
}

progress_display::~progress_display()
{
    if (line_open_) {
        err_ << '\n';
        err_.flush();
    }
}

void progress_display::start()
{
    started_ = clock::now();
    if (style_ == progress_style::classic) {
        err_ << "Prepare to Wait Forever...\n" << "Processing Line:   0";
        err_.flush();
    } else if (style_ == progress_style::bar) {
        draw(0);
    }
}

void progress_display::row(int16_t row)
{
    if (style_ == progress_style::classic) {
        report_progress(err_, row);
    } else if (style_ == progress_style::bar && clock::now() - drawn_ >= redraw_interval) {
        draw(row);
    }
}

void progress_display::finish()
{
    if (style_ != progress_style::bar)
        return;
    draw(height_);
    line_open_ = false;
    const double elapsed = seconds_between(started_, clock::now());
    err_ << "\nrendered " << width_ << 'x' << height_ << " in " << duration_text(elapsed) << " on " << threads_
         << (threads_ == 1 ? " thread\n" : " threads\n");
    err_.flush();
}

// "[######      ]  540/1080 rows  50%  0.42 s, about 0.42 s left", over the last one.
void progress_display::draw(int rows_done)
{
    const clock::time_point now = clock::now();
    drawn_ = now;
    const double fraction = height_ > 0 ? static_cast<double>(rows_done) / height_ : 1.0;
    const int filled = static_cast<int>(fraction * bar_cells);
    const double elapsed = seconds_between(started_, now);
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(bar_cells - filled), ' ') + "] ";
    char counts[64];
    std::snprintf(counts, sizeof counts, "%d/%d rows %3d%%  ", rows_done, height_, static_cast<int>(fraction * 100.0));
    line += counts;
    line += duration_text(elapsed);
    // the rest is estimated from the pace so far
    if (rows_done > 0 && rows_done < height_)
        line += ", about " + duration_text(elapsed * (height_ - rows_done) / rows_done) + " left";
    // blanks over what a longer line drew before
    const std::size_t length = line.size();
    if (length < drawn_length_)
        line.append(drawn_length_ - length, ' ');
    drawn_length_ = length;
    err_ << line;
    err_.flush();
    line_open_ = true;
}

} // namespace lumivex
