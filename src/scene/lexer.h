// The lexical reader: turns the scene text into words and reads the typed
// values that statements are built from.
#pragma once

#include "base/vector.h"
#include "scene/record_arena.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <streambuf>

namespace lumivex {

class words_ahead;
struct lexed_piece;

// The most characters the lexer asks its stream for at once.
constexpr std::streamsize input_block = 65536;

// The next characters of input into into (room for input_block): as many as
// the stream holds read already, so that no read waits for more input than
// one character would; with none held, one character, which has the stream
// read more.  0 at the end of the input; a failed read throws
// std::ios_base::failure.
std::size_t read_input_block(std::streambuf& input, char* into);

// Every caller reads a word into a buffer of its own: 63 characters and a zero.
constexpr std::size_t word_size = 64;
using word_buffer = char[word_size];

// Words compare as C strings: a NUL read inside a word ends its text.  The
// characters are compared one by one, as they were stored: a wider load
// of a word just written stalls the processor.
inline bool same_word(const char* word, const char* keyword)
{
    for (; *word == *keyword; ++word, ++keyword)
        if (*word == '\0')
            return true;
    return false;
}

// The characters the lexer skips between words: blanks, separators, line
// feeds and carriage returns.
bool separates_words(char c);

// The number at the start of text: blanks skipped, then an optional sign,
// digits with an optional decimal point and an optional exponent (E or e,
// optional sign, digits), the longest such prefix.  Text that does not begin
// with a number gives 0.0; INF, NAN and hexadecimal forms are not numbers.
// Too large gives ±infinity, too small 0 or a denormal.
double parse_real_prefix(const char* text);

// Where the last word read began and what it was, for the messages that say
// where a scene went wrong; lines and columns count from 1.
struct word_position {
    int line = 1;
    int column = 1;
    word_buffer text{};
};

class lexer {
public:
    // line_no counts every line feed read; it belongs to the global record.
    // Every word read is noted in where, when given.  A failure to read the
    // input may stop the run in the middle of a word: its message gives the
    // last word's place and not its text.
    lexer(std::istream& in, int16_t& line_no, word_position* where = nullptr);
    // Over text held in memory, whose end is the end of the input.
    lexer(const char* text, std::size_t size, int16_t& line_no, word_position* where = nullptr);
    lexer(const lexer&) = delete;
    lexer& operator=(const lexer&) = delete;

    // From here on the words come from pieces of the input read ahead, then
    // the rest of the input is read here, first what ahead holds of it, then
    // the stream; ahead must outlive the reading.  The words, places and
    // counts are those the stream alone would give.
    void read_ahead_from(words_ahead& ahead) { ahead_ = &ahead; }

    // Set by the read that finds no more characters; stays set.
    bool input_ended() const { return input_ended_; }

    // Counts a line feed and turns every separator into a blank.
    int filter_char(int c);
    void skip_blanks();
    // Called after a "{": skips to the matching "}", nested comments included.
    void skip_comment();
    // The next word, upper-cased and zero-terminated; empty at end of input.
    void read_token(word_buffer& word) { read_word(word); }
    // The same; the characters it took, a NUL read inside it included (of a
    // word read ahead: the length of its text).
    std::size_t read_word(word_buffer& word);

    double read_number();
    double read_non_negative();
    // A fraction 0..1 scaled to 0..255.
    int16_t read_component();
    // A copy of the next word in storage of its own.
    char* read_name(record_arena& arena);
    void expect_open();
    bool is_close();
    void read_vector(vector& v);
    void read_color(color_info& c);

private:
    static constexpr int end_of_input = -1;
    static constexpr int nothing_pushed = -2;

    int read_char();
    int next_input_char()
    {
        if (chunk_next_ < chunk_end_)
            return static_cast<unsigned char>(*chunk_next_++);
        return refill_chunk();
    }
    int refill_chunk();
    bool take_ahead_word(word_buffer& word);
    void read_rest_from(const char* held, std::size_t size, bool read_failed);
    void push_back(int c)
    {
        pushed_ = c;
        pushed_line_ = char_line_;
        pushed_column_ = char_column_;
    }
    void take_blank_run();
    bool take_word_run(word_buffer& word, std::size_t& length, int& start_line, int& start_column);
    // Each character of a word goes into the caller's buffer and into the
    // noted word at once: a copy read back right after its characters were
    // stored one by one stalls the processor.  Until the word ends, the noted
    // text is partly the new word; its place stays that of the last one.
    void add_to_word(word_buffer& word, std::size_t& length, int c)
    {
        word[length] = static_cast<char>(c);
        where_->text[length++] = static_cast<char>(c);
    }
    void end_word(word_buffer& word, std::size_t length, int line, int column);

    std::streambuf* input_;
    // characters taken from the stream and not read yet
    char chunk_[input_block];
    const char* chunk_next_ = chunk_;
    const char* chunk_end_ = chunk_;
    int pushed_ = nothing_pushed;
    bool input_ended_ = false;
    int16_t& line_no_;
    word_position* where_;      // own_place_ when the caller keeps none
    word_position own_place_;
    // The position of the character read last, of the one pushed back, and
    // the position the next character from the input will have.  The lines
    // and the columns lie apart: a line and its column side by side are
    // copied as one word, and reading as one the two halves just written
    // apart stalls the processor on every character.
    int char_line_ = 1;
    int pushed_line_ = 1;
    int next_line_ = 1;
    int char_column_ = 0;
    int pushed_column_ = 0;
    int next_column_ = 1;
    // A failed read found ahead: the input stops there.
    bool input_failed_ = false;
    // The words read ahead: the piece at hand, its next word, and the line
    // count and the line where the piece began.
    words_ahead* ahead_ = nullptr;
    const lexed_piece* piece_ = nullptr;
    std::size_t piece_word_ = 0;
    int16_t piece_line_no_ = 0;
    int piece_first_line_ = 1;
    // the number a word read ahead holds, computed with it
    bool value_ready_ = false;
    double value_ = 0.0;
};

} // namespace lumivex
