#include "scene/words_ahead.h"

#include "base/report.h"
#include "piecewise_input.h"
#include "scan/thread_pool.h"
#include "scene/lexer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace lumivex {
namespace {

using testing::piecewise_input;
using testing::printable;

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
    piecewise_input buffer(text, how.sizes, how.fail_at);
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
    thread_pool one_thread(1, ahead_stack_bytes);
    thread_pool threads(3, ahead_stack_bytes);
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
