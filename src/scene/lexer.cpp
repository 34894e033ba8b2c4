#include "scene/lexer.h"

#include "base/numeric.h"
#include "base/report.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <ios>
#include <string>
#include <system_error>

namespace lumivex {

namespace {

constexpr int line_feed = 10;
constexpr int carriage_return = 13;
constexpr int ctrl_z = 26;
constexpr std::size_t longest_word = word_size - 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The blanks that the C conversion skips before a number.
bool is_leading_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skip_digits(const char* text, std::size_t n)
{
    while (is_digit(text[n]))
        ++n;
    return n;
}

// Length of the number at the start of text, or 0 when it has none.
std::size_t real_prefix_length(const char* text)
{
    std::size_t n = 0;
    // optional sign
    if (text[n] == '+' || text[n] == '-')
        ++n;
    // digits with an optional decimal point; at least one digit somewhere
    const std::size_t mantissa_start = n;
    n = skip_digits(text, n);
    std::size_t digits = n - mantissa_start;
    if (text[n] == '.') {
        const std::size_t fraction_start = n + 1;
        n = skip_digits(text, fraction_start);
        digits += n - fraction_start;
    }
    if (digits == 0)
        return 0;
    // an exponent counts only when a digit follows the letter and its sign
    if (text[n] == 'E' || text[n] == 'e') {
        std::size_t e = n + 1;
        if (text[e] == '+' || text[e] == '-')
            ++e;
        if (is_digit(text[e]))
            n = skip_digits(text, e);
    }
    return n;
}

// strtod of the checked characters alone, so that 0X10 cannot turn into 16.
double convert_with_strtod(const char* text, std::size_t length)
{
    char short_copy[word_size];
    if (length < sizeof short_copy) {
        std::memcpy(short_copy, text, length);
        short_copy[length] = '\0';
        return std::strtod(short_copy, nullptr);
    }
    // only a command-line value can be this long; words never are
    const std::string long_copy(text, length);
    return std::strtod(long_copy.c_str(), nullptr);
}

// The number of the first length characters, which hold exactly one number of
// the grammar.  from_chars rounds to nearest as strtod does, without a copy;
// it takes no plus sign, and it leaves a value beyond the range of a double
// unconverted, which strtod then turns into an infinity, a denormal or 0.
double convert_checked_number(const char* text, std::size_t length)
{
    const char* first = text[0] == '+' ? text + 1 : text;
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(first, text + length, value);
    if (read.ec == std::errc() && read.ptr == text + length)
        return value;
    return convert_with_strtod(text, length);
}

// Characters that neither end a word nor need the slow steps of read_char
// and filter_char: no line feed, carriage return, Ctrl-Z, separator, blank,
// parenthesis or comment brace.
constexpr std::array<bool, 256> ordinary_chars = [] {
    std::array<bool, 256> ordinary{};
    ordinary.fill(true);
    for (const int c : {line_feed, carriage_return, ctrl_z, int{'\t'}, int{','}, int{';'}, int{'='}, int{' '},
                        int{'('}, int{')'}, int{'{'}})
        ordinary[static_cast<std::size_t>(c)] = false;
    return ordinary;
}();

bool is_ordinary(char c) { return ordinary_chars[static_cast<unsigned char>(c)]; }

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

double parse_real_prefix(const char* text)
{
    while (is_leading_blank(*text))
        ++text;
    const std::size_t length = real_prefix_length(text);
    if (length == 0)
        return 0.0;
    return convert_checked_number(text, length);
}

lexer::lexer(std::istream& in, int16_t& line_no, word_position* where)
    : input_(in.rdbuf()), line_no_(line_no), where_(where)
{
    if (input_ == nullptr)
        input_ended_ = true;
}

// The input as a DOS text stream: carriage returns vanish, Ctrl-Z ends it.
int lexer::read_char()
{
    if (pushed_ != nothing_pushed) {
        const int c = pushed_;
        pushed_ = nothing_pushed;
        char_line_ = pushed_line_;
        char_column_ = pushed_column_;
        return c;
    }
    char_line_ = next_line_;
    char_column_ = next_column_;
    if (input_ended_)
        return end_of_input;
    for (;;) {
        const int c = next_input_char();
        if (c == std::char_traits<char>::eof() || c == ctrl_z) {
            input_ended_ = true;
            return end_of_input;
        }
        if (c == carriage_return)
            continue;
        // the next character's place: a line feed starts a new line
        if (c == line_feed) {
            ++next_line_;
            next_column_ = 1;
        } else {
            ++next_column_;
        }
        return c;
    }
}

// The next characters in bulk, as many as the stream holds read already, so
// that no read waits for more input than one character would; with none held,
// one character, which has the stream read more.  The input that cannot be
// read (a directory, a failing device) stops the run: it is no scene cut short.
int lexer::refill_chunk()
{
    try {
        const std::streamsize held = input_->in_avail();
        if (held > 0) {
            const std::streamsize wanted = held < chunk_size ? held : chunk_size;
            chunk_next_ = chunk_;
            chunk_end_ = chunk_ + input_->sgetn(chunk_, wanted);
            if (chunk_next_ < chunk_end_)
                return static_cast<unsigned char>(*chunk_next_++);
        }
        return input_->sbumpc();
    } catch (const std::ios_base::failure&) {
        fatal_error(error::input_unreadable);
    }
}

void lexer::note_word(const word_buffer& word, std::size_t length, int line, int column)
{
    if (where_ == nullptr)
        return;
    where_->line = line;
    where_->column = column;
    // a NUL inside the word ends the copy's text as it ends the word's
    std::memcpy(where_->text, word, length + 1);
}

int lexer::filter_char(int c)
{
    if (c == line_feed)
        line_no_ = static_cast<int16_t>(line_no_ + 1);
    if (c == '\t' || c == line_feed || c == ',' || c == ';' || c == '=')
        return ' ';
    return c;
}

void lexer::skip_blanks()
{
    for (;;) {
        const int c = read_char();
        if (c == end_of_input)
            return;
        const int filtered = filter_char(c);
        if (filtered != ' ') {
            push_back(filtered);
            return;
        }
    }
}

void lexer::skip_comment()
{
    // a depth count instead of recursion: comments may nest a million deep
    std::size_t depth = 1;
    while (depth > 0) {
        const int c = read_char();
        // the end of the input closes every open comment
        if (c == end_of_input)
            return;
        const int filtered = filter_char(c);
        if (filtered == '{')
            ++depth;
        else if (filtered == '}')
            --depth;
    }
}

void lexer::read_token(word_buffer& word)
{
    std::size_t length = 0;
    skip_blanks();
    // a word that the end of the input leaves empty is placed where the input ended
    int start_line = next_line_;
    int start_column = next_column_;
    while (!input_ended_ && length < longest_word) {
        // a run of ordinary characters straight from the chunk, with the
        // places read_char would give them
        if (pushed_ == nothing_pushed && chunk_next_ < chunk_end_ && is_ordinary(*chunk_next_)) {
            if (length == 0) {
                start_line = next_line_;
                start_column = next_column_;
            }
            do {
                word[length++] = upper_case(*chunk_next_++);
                ++next_column_;
            } while (length < longest_word && chunk_next_ < chunk_end_ && is_ordinary(*chunk_next_));
            char_line_ = next_line_;
            char_column_ = next_column_ - 1;
            continue;
        }
        int c = read_char();
        if (c == end_of_input)
            break;
        c = filter_char(c);
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        // a blank ends the word and is consumed with it
        if (c == ' ')
            break;
        // a parenthesis is a word of its own and ends the word before it
        if (c == '(' || c == ')') {
            if (length == 0) {
                start_line = char_line_;
                start_column = char_column_;
                word[length++] = static_cast<char>(c);
            }
            else
                push_back(c);
            break;
        }
        // a comment never ends a word: the word goes on after it and its blanks
        if (c == '{') {
            skip_comment();
            skip_blanks();
            continue;
        }
        if (length == 0) {
            start_line = char_line_;
            start_column = char_column_;
        }
        word[length++] = static_cast<char>(c);
    }
    word[length] = '\0';
    note_word(word, length, start_line, start_column);
}

double lexer::read_number()
{
    word_buffer word;
    read_token(word);
    return parse_real_prefix(word);
}

double lexer::read_non_negative()
{
    const double value = read_number();
    if (value < 0.0)
        fatal_error(error::negative_value);
    return value;
}

int16_t lexer::read_component()
{
    const double value = read_number();
    if (value < 0.0 || value > 1.0)
        fatal_error(error::fraction_out_of_range);
    // the product stays extended until truncated, so 0.6 gives 152, not 153
    return static_cast<int16_t>(truncate_extended(static_cast<extended>(value) * 255.0L));
}

char* lexer::read_name(record_arena& arena)
{
    word_buffer word;
    read_token(word);
    const std::size_t bytes = std::strlen(word) + 1;
    char* name = static_cast<char*>(arena.allocate(bytes));
    if (name == nullptr)
        fatal_error(error::name_allocation);
    std::memcpy(name, word, bytes);
    return name;
}

void lexer::expect_open()
{
    word_buffer word;
    read_token(word);
    if (!same_word(word, "("))
        fatal_error(error::open_paren_expected);
}

bool lexer::is_close()
{
    word_buffer word;
    read_token(word);
    return same_word(word, ")");
}

void lexer::read_vector(vector& v)
{
    expect_open();
    // each component takes exactly one word, even a ")" that came too early
    v.x = read_number();
    v.y = read_number();
    v.z = read_number();
    if (!is_close())
        fatal_error(error::vector_not_closed);
}

void lexer::read_color(color_info& c)
{
    expect_open();
    c.red = read_component();
    c.green = read_component();
    c.blue = read_component();
    if (!is_close())
        fatal_error(error::colour_not_closed);
}

} // namespace lumivex
