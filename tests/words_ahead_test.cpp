#include "scene/words_ahead.h"

#include "base/report.h"
#include "scene/lexer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <ios>
#include <mutex>
#include <optional>
#include <random>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace lumivex {
namespace {

using testing::printable;

// A stream that hands its text out in pieces of the given sizes, in turn,
// tells of no more than the piece at hand, and fails (throws, as a file's
// stream does) once fail_at characters are handed out.
class awkward_input : public std::streambuf {
public:
    awkward_input(std::string text, std::vector<std::size_t> sizes, std::size_t fail_at)
        : text_(std::move(text)), sizes_(std::move(sizes)), fail_at_(fail_at)
    {
    }

protected:
    int_type underflow() override
    {
        if (at_ >= fail_at_)
            throw std::ios_base::failure("read failed");
        if (at_ == text_.size())
            return traits_type::eof();
        std::size_t size = std::min(sizes_[piece_++ % sizes_.size()], text_.size() - at_);
        size = std::min(size, fail_at_ - at_);
        setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + size);
        at_ += size;
        return traits_type::to_int_type(*gptr());
    }
    std::streamsize showmanyc() override { return 0; }

private:
    std::string text_;
    std::vector<std::size_t> sizes_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
    std::size_t piece_ = 0;
};

// Jobs run later on threads of their own, as the run's pool runs them.
class thread_jobs : public job_runner {
public:
    explicit thread_jobs(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { serve(); });
    }
    ~thread_jobs() override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }
    bool offer(std::function<void()> job) override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            jobs_.push_back(std::move(job));
        }
        queued_.notify_one();
        return true;
    }
    unsigned size() const override { return static_cast<unsigned>(workers_.size()); }

private:
    void serve()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            queued_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// A runner with no thread to spare: the reader reads and lexes every piece itself.
class no_spare_jobs : public job_runner {
public:
    bool offer(std::function<void()>) override { return false; }
    unsigned size() const override { return 1; }
};

struct reading {
    std::vector<std::size_t> sizes = {1};
    std::size_t fail_at = std::string::npos;
    job_runner* ahead = nullptr;
    std::size_t piece_size = ahead_piece_size;
    std::size_t largest_piece = largest_ahead_piece;
};

// Every word of the text as read_number reads it, with its value, its place,
// the line count after it and whether the input had ended, up to two words
// past the end or the fatal stop that ends the reading.
std::vector<std::string> numbers_and_places(const std::string& text, const reading& how)
{
    awkward_input buffer(text, how.sizes, how.fail_at);
    std::istream in(&buffer);
    int16_t line_no = 1;
    word_position where;
    std::vector<std::string> read;
    {
        std::optional<words_ahead> words;
        lexer lex(in, line_no, &where);
        if (how.ahead != nullptr) {
            words.emplace(*in.rdbuf(), *how.ahead, how.piece_size, how.largest_piece);
            lex.read_ahead_from(*words);
        }
        const fatal_stop stop = testing::fatal_of([&] {
            for (int past_end = 0; past_end < 2;) {
                const double value = lex.read_number();
                char number[40];
                std::snprintf(number, sizeof number, "%a", value);
                read.push_back(std::string(where.text) + "|" + number + "|" + std::to_string(where.line) + ":" +
                               std::to_string(where.column) + "|" + std::to_string(line_no) +
                               (lex.input_ended() ? "|ended" : ""));
                past_end += lex.input_ended() ? 1 : 0;
            }
        });
        if (stop.location != 0)
            read.push_back("fatal " + std::to_string(stop.location) + " at " + std::to_string(where.line) + ":" +
                           std::to_string(where.column) + " line " + std::to_string(line_no));
    }
    return read;
}

// Texts of the pieces that make cutting hard: comments across lines, nested
// and never closed, words that go on after a comment, carriage returns,
// Ctrl-Z, NUL, long words, numbers and parentheses.
std::string awkward_text(std::mt19937& random)
{
    const std::string pieces[] = {"SPHERE", "pos", "(", ")", " ", "\t", ",", ";", "=", "\n", "\n", "\n\n", "\r",
                                  "\r\n", "{", "}", "{ x\n}", "{\n{\n}\n}", "}\n", "{c}\n", "AB{c} \n CD",
                                  "1.5\n", "-0.25E3", "1e", "+.5", "\0"s, "\x1a", std::string(40, 'w'),
                                  std::string(70, 'Q') + "\n", "0.1234567890123456789012"};
    std::string text;
    const std::size_t count = random() % 60;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t pick = random() % std::size(pieces);
        // Ctrl-Z ends the input and a comment left open takes the rest: rare pieces
        if ((pieces[pick] != "\x1a" && pieces[pick] != "{") || random() % 8 == 0)
            text += pieces[pick];
    }
    return text;
}

// The words read ahead in pieces, read and lexed on other threads or by the
// reader itself, are the words, values, places, counts and failures of
// reading the stream a character at a time, wherever the pieces are cut and
// the stream hands its characters out or fails.
TEST(words_ahead, reading_ahead_gives_what_reading_in_turn_gives)
{
    std::mt19937 random(4711);
    // with one thread the input's reading holds it and the reader lexes
    thread_jobs one_thread(1);
    thread_jobs threads(3);
    no_spare_jobs none;
    job_runner* const runners[] = {&one_thread, &threads, &none};
    for (int i = 0; i < 4000; ++i) {
        const std::string text = i == 0 ? "SPHERE ( POS ( 1 2 3 ) RADIUS 0.5 )\r\nLAMP ( POS ( 0 9 0 ) )\n"
                                        : awkward_text(random);
        reading serial;
        if (i % 4 == 3)
            serial.fail_at = random() % (text.size() + 1);
        const std::vector<std::string> in_turn = numbers_and_places(text, serial);
        reading ahead = serial;
        ahead.sizes = {1 + random() % 9, 1 + random() % 90};
        ahead.ahead = runners[i % 3];
        // the smallest pieces where the reader does it all: many handovers
        // between threads are slow under a race checker
        ahead.piece_size = ahead.ahead == &none ? 1 + random() % 48 : 8 + random() % 120;
        ahead.largest_piece = random() % 3 == 0 ? 1 + random() % 64 : largest_ahead_piece;
        EXPECT_EQ(numbers_and_places(text, ahead), in_turn) << printable(text) << " fails at " << serial.fail_at;
    }
}

// A piece ends after a line feed that a word cannot run on across: the
// lexer reading it alone stops at its end with no word left open.
TEST(words_ahead, a_piece_lexed_alone_gives_its_words_and_counts)
{
    const std::string text = "A{x\n}B\n( 2.5\n\n\n)\n";
    lexed_piece piece;
    lex_piece(text.data(), text.size(), piece);
    std::vector<std::string> words;
    for (const ahead_word& w : piece.words)
        words.push_back(std::string(piece.text.data() + w.text) + " " + std::to_string(w.line) + ":" +
                        std::to_string(w.column) + " " + std::to_string(w.line_no));
    EXPECT_EQ(words, (std::vector<std::string>{"AB 0:1 2", "( 2:1 2", "2.5 2:3 3", ") 5:1 5"}));
    EXPECT_EQ(piece.words[2].value, 2.5);
    EXPECT_EQ(piece.lines, 6u);
    EXPECT_EQ(piece.line_no, 6u);
}

} // namespace
} // namespace lumivex
