// Progress of the scan on standard error: the classic row counter, a live
// line for people at a terminal, or nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace lumivex {

enum class progress_style : uint8_t { automatic, classic, bar, none };

class progress_display {
public:
    // automatic is taken as classic; the caller decides what it means.
    progress_display(std::ostream& err, progress_style style, int width, int height, unsigned threads);
    progress_display(const progress_display&) = delete;
    progress_display& operator=(const progress_display&) = delete;
    // A live line left open by a fault is ended, so that nothing follows on it.
    ~progress_display();

    // Before the first row.
    void start();
    // Row is about to be written: every row above it is done.
    void row(int16_t row);
    // After the last row.
    void finish();

private:
    using clock = std::chrono::steady_clock;

    void draw(int rows_done);

    std::ostream& err_;
    progress_style style_;
    int width_;
    int height_;
    unsigned threads_;
    clock::time_point started_{};
    clock::time_point drawn_{};
    std::size_t drawn_length_ = 0;
    bool line_open_ = false;
};

} // namespace lumivex
