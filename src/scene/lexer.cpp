#include "scene/lexer.h"

#include "base/numeric.h"
#include "base/report.h"
#include "scene/words_ahead.h"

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
constexpr std::size_t ahead_prefetch_words = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The blanks that the C conversion skips before a number.
bool is_leading_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number at the start of a text as the grammar reads it: its length (0
// when the text begins with none) and, while they are few enough to be held
// exactly, its digits as an integer and the power of ten that scales them.
struct scanned_number {
    std::size_t length = 0;
    bool negative = false;
    uint64_t digits = 0;
    int significant = 0;          // digits from the first nonzero one on
    bool too_many_digits = false;
    int scale = 0;                // the exponent less the digits after the point
};

// More significant digits than this may not fit in 64 bits.
constexpr int most_held_digits = 19;
// An exponent is taken no further than this: every double lies far inside.
constexpr int largest_held_exponent = 100000;

// The digits from text[n] on, into the number's integer; the end of them.
std::size_t take_digits(const char* text, std::size_t n, scanned_number& number, int scale_step)
{
    uint64_t digits = number.digits;
    int significant = number.significant;
    int scale = number.scale;
    for (; is_digit(text[n]); ++n) {
        const unsigned digit = static_cast<unsigned>(text[n] - '0');
        scale += scale_step;
        // leading zeros are not significant
        if (digits == 0 && digit == 0)
            continue;
        if (significant == most_held_digits) {
            number.too_many_digits = true;
            continue;
        }
        digits = digits * 10 + digit;
        ++significant;
    }
    number.digits = digits;
    number.significant = significant;
    number.scale = scale;
    return n;
}

// The exponent's digits from text[n] on, added to the scale; the end of them.
std::size_t take_exponent(const char* text, std::size_t n, scanned_number& number)
{
    bool negative = false;
    if (text[n] == '+' || text[n] == '-')
        negative = text[n++] == '-';
    int exponent = 0;
    for (; is_digit(text[n]); ++n)
        if (exponent < largest_held_exponent)
            exponent = exponent * 10 + (text[n] - '0');
    number.scale += negative ? -exponent : exponent;
    return n;
}

scanned_number scan_number(const char* text)
{
    scanned_number number;
    std::size_t n = 0;
    // optional sign
    if (text[n] == '+' || text[n] == '-')
        number.negative = text[n++] == '-';
    // digits with an optional decimal point; at least one digit somewhere
    const std::size_t mantissa_start = n;
    n = take_digits(text, n, number, 0);
    std::size_t digits = n - mantissa_start;
    if (text[n] == '.') {
        const std::size_t fraction_start = n + 1;
        n = take_digits(text, fraction_start, number, -1);
        digits += n - fraction_start;
    }
    if (digits == 0)
        return {};
    // an exponent counts only when a digit follows the letter and its sign
    if (text[n] == 'E' || text[n] == 'e') {
        const std::size_t sign = n + 1;
        const std::size_t first_digit = text[sign] == '+' || text[sign] == '-' ? sign + 1 : sign;
        if (is_digit(text[first_digit]))
            n = take_exponent(text, sign, number);
    }
    number.length = n;
    return number;
}

// The powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int largest_exact_power = 22;
constexpr uint64_t largest_exact_integer = uint64_t{1} << 53;

// The value of a number whose digits and power of ten are both exact
// doubles: then one product or quotient, rounded to nearest, is the correctly
// rounded value that strtod gives.  False for any other number.
bool exact_value(const scanned_number& number, double& value)
{
    if (number.too_many_digits || number.digits > largest_exact_integer)
        return false;
    if (number.digits == 0) {
        value = number.negative ? -0.0 : 0.0;
        return true;
    }
    if (number.scale < -largest_exact_power || number.scale > largest_exact_power)
        return false;
    const double digits = static_cast<double>(number.digits);
    value = number.scale >= 0 ? digits * exact_powers_of_ten[number.scale]
                              : digits / exact_powers_of_ten[-number.scale];
    if (number.negative)
        value = -value;
    return true;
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

// How the steps that take characters straight from the chunk treat each
// one.  Carriage returns vanish between words, as read_char drops them; a
// comment brace and Ctrl-Z, and a carriage return inside a word, take the
// slow steps of read_char and filter_char.
enum class char_kind : uint8_t {
    word,         // part of a word
    blank,        // tab, separator or space: ends a word, moves one column on
    line_feed,    // ends a word, starts a new line
    paren,        // a word of its own
    vanishing,    // carriage return
    slow,         // comment brace, Ctrl-Z
};

constexpr std::array<char_kind, 256> char_kinds = [] {
    std::array<char_kind, 256> kinds{};
    kinds.fill(char_kind::word);
    for (const int c : {int{'\t'}, int{','}, int{';'}, int{'='}, int{' '}})
        kinds[static_cast<std::size_t>(c)] = char_kind::blank;
    kinds[line_feed] = char_kind::line_feed;
    kinds['('] = char_kind::paren;
    kinds[')'] = char_kind::paren;
    kinds[carriage_return] = char_kind::vanishing;
    kinds[ctrl_z] = char_kind::slow;
    kinds['{'] = char_kind::slow;
    return kinds;
}();

char_kind kind_of(char c) { return char_kinds[static_cast<unsigned char>(c)]; }

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

bool separates_words(char c)
{
    const char_kind kind = kind_of(c);
    return kind == char_kind::blank || kind == char_kind::line_feed || kind == char_kind::vanishing;
}

double parse_real_prefix(const char* text)
{
    while (is_leading_blank(*text))
        ++text;
    const scanned_number number = scan_number(text);
    if (number.length == 0)
        return 0.0;
    double value;
    if (exact_value(number, value))
        return value;
    return convert_checked_number(text, number.length);
}

lexer::lexer(std::istream& in, int16_t& line_no, word_position* where)
    : input_(in.rdbuf()), line_no_(line_no), where_(where != nullptr ? where : &own_place_)
{
    if (input_ == nullptr)
        input_ended_ = true;
}

lexer::lexer(const char* text, std::size_t size, int16_t& line_no, word_position* where)
    : input_(nullptr), chunk_next_(text), chunk_end_(text + size), line_no_(line_no),
      where_(where != nullptr ? where : &own_place_)
{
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
            // what follows a Ctrl-Z is never read, by any step
            input_ended_ = true;
            chunk_next_ = chunk_end_;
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

std::size_t read_input_block(std::streambuf& input, char* into)
{
    const std::streamsize held = input.in_avail();
    if (held > 0) {
        const std::streamsize got = input.sgetn(into, held < input_block ? held : input_block);
        if (got > 0)
            return static_cast<std::size_t>(got);
    }
    const int c = input.sbumpc();
    if (c == std::char_traits<char>::eof())
        return 0;
    *into = static_cast<char>(c);
    return 1;
}

// The next characters in bulk.  The input that cannot be read (a directory,
// a failing device) stops the run: it is no scene cut short.
int lexer::refill_chunk()
{
    if (input_failed_)
        fatal_error(error::input_unreadable);
    // text held in memory ends where it ends
    if (input_ == nullptr)
        return std::char_traits<char>::eof();
    try {
        chunk_next_ = chunk_;
        chunk_end_ = chunk_ + read_input_block(*input_, chunk_);
    } catch (const std::ios_base::failure&) {
        fatal_error(error::input_unreadable);
    }
    if (chunk_next_ == chunk_end_)
        return std::char_traits<char>::eof();
    return static_cast<unsigned char>(*chunk_next_++);
}

void lexer::end_word(word_buffer& word, std::size_t length, int line, int column)
{
    word[length] = '\0';
    where_->text[length] = '\0';
    where_->line = line;
    where_->column = column;
}

int lexer::filter_char(int c)
{
    if (c == line_feed)
        line_no_ = static_cast<int16_t>(line_no_ + 1);
    if (c == '\t' || c == line_feed || c == ',' || c == ';' || c == '=')
        return ' ';
    return c;
}

// Blanks, line feeds and carriage returns straight from the chunk, counted
// as read_char and filter_char count them; the first other character stays
// in the chunk.
void lexer::take_blank_run()
{
    const char* next = chunk_next_;
    for (; next < chunk_end_; ++next) {
        const char_kind kind = kind_of(*next);
        if (kind == char_kind::blank) {
            ++next_column_;
        } else if (kind == char_kind::line_feed) {
            ++next_line_;
            next_column_ = 1;
            line_no_ = static_cast<int16_t>(line_no_ + 1);
        } else if (kind != char_kind::vanishing) {
            break;
        }
    }
    chunk_next_ = next;
}

void lexer::skip_blanks()
{
    for (;;) {
        if (pushed_ == nothing_pushed) {
            take_blank_run();
            if (chunk_next_ < chunk_end_)
                return;
        }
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

// The characters of a word straight from the chunk, up to what ends it,
// with the places and counts read_char and filter_char would give them;
// false where the slow steps must go on: at the end of the chunk, a comment,
// a carriage return or Ctrl-Z.  The loop works on copies of the lexer's
// fields, which the stores into the word could otherwise overwrite for all
// the compiler knows.
bool lexer::take_word_run(word_buffer& word, std::size_t& length, int& start_line, int& start_column)
{
    const char* next = chunk_next_;
    const char* const end = chunk_end_;
    std::size_t taken = length;
    if (next == end)
        return false;
    // the word's characters, as many as the chunk holds and the word takes
    const char* const first = next;
    const std::size_t room = longest_word - taken;
    const char* const limit = static_cast<std::size_t>(end - next) > room ? next + room : end;
    if (taken == 0 && kind_of(*next) == char_kind::word) {
        start_line = next_line_;
        start_column = next_column_;
    }
    char* const text = where_->text;
    for (; next < limit && kind_of(*next) == char_kind::word; ++next, ++taken) {
        const char c = upper_case(*next);
        word[taken] = c;
        text[taken] = c;
    }
    int column = next_column_ + static_cast<int>(next - first);
    // what ends them
    bool ended = taken == longest_word;
    if (!ended && next < end) {
        switch (kind_of(*next)) {
        // a blank ends the word and is consumed with it
        case char_kind::blank:
            ++next;
            ++column;
            ended = true;
            break;
        case char_kind::line_feed:
            ++next;
            ++next_line_;
            column = 1;
            line_no_ = static_cast<int16_t>(line_no_ + 1);
            ended = true;
            break;
        // a parenthesis is a word of its own and ends the word before it
        case char_kind::paren:
            if (taken == 0) {
                start_line = next_line_;
                start_column = column;
                word[taken] = *next;
                text[taken++] = *next++;
                ++column;
            }
            ended = true;
            break;
        default:
            break;
        }
    }
    chunk_next_ = next;
    next_column_ = column;
    length = taken;
    return ended;
}

// The next word of the pieces read ahead, with the place and the line count
// that reading it leaves; false once the rest of the input is read here.
bool lexer::take_ahead_word(word_buffer& word)
{
    while (piece_ == nullptr || piece_word_ == piece_->words.size()) {
        // the blanks and line feeds after the piece's last word are read
        // before the next piece's first
        if (piece_ != nullptr) {
            line_no_ = static_cast<int16_t>(piece_line_no_ + piece_->line_no);
            piece_first_line_ += static_cast<int>(piece_->lines);
        }
        const ahead_text next = ahead_->next();
        if (next.piece == nullptr) {
            read_rest_from(next.held, next.held_size, next.read_failed);
            return false;
        }
        piece_ = next.piece;
        piece_word_ = 0;
        piece_line_no_ = line_no_;
    }
    const ahead_word& w = piece_->words[piece_word_++];
    const char* text = piece_->text.data() + w.text;
    // the pieces were written on other processors: their lines are fetched
    // well before they are read
    __builtin_prefetch(&w + ahead_prefetch_words);
    __builtin_prefetch(text + ahead_prefetch_words * 4);
    // a short word in one block, the characters after its zero included
    if (w.length < word_copy_block) {
        std::memcpy(word, text, word_copy_block);
        std::memcpy(where_->text, text, word_copy_block);
    } else {
        std::memcpy(word, text, w.length + std::size_t{1});
        std::memcpy(where_->text, text, w.length + std::size_t{1});
    }
    where_->line = piece_first_line_ + static_cast<int>(w.line);
    where_->column = static_cast<int>(w.column);
    line_no_ = static_cast<int16_t>(piece_line_no_ + w.line_no);
    value_ = w.value;
    value_ready_ = true;
    return true;
}

// The rest of the input, from a line's start: the characters held, then the
// stream, unless a read of it failed.
void lexer::read_rest_from(const char* held, std::size_t size, bool read_failed)
{
    ahead_ = nullptr;
    piece_ = nullptr;
    chunk_next_ = held;
    chunk_end_ = held + size;
    next_line_ = piece_first_line_;
    next_column_ = 1;
    input_failed_ = read_failed;
}

std::size_t lexer::read_word(word_buffer& word)
{
    if (ahead_ != nullptr && take_ahead_word(word))
        return piece_->words[piece_word_ - 1].length;
    value_ready_ = false;
    std::size_t length = 0;
    // most words follow the blank that ended the word before
    if (pushed_ != nothing_pushed || chunk_next_ == chunk_end_ || kind_of(*chunk_next_) != char_kind::word)
        skip_blanks();
    // a word that the end of the input leaves empty is placed where the input
    // ended, or after the character that skip_blanks stopped at: one by one,
    // that character is read and given back before the word begins
    int start_line = next_line_;
    int start_column = next_column_;
    if (pushed_ == nothing_pushed && chunk_next_ < chunk_end_ && *chunk_next_ != ctrl_z)
        ++start_column;
    while (!input_ended_ && length < longest_word) {
        if (pushed_ == nothing_pushed && take_word_run(word, length, start_line, start_column))
            break;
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
                add_to_word(word, length, c);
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
        add_to_word(word, length, c);
    }
    end_word(word, length, start_line, start_column);
    return length;
}

double lexer::read_number()
{
    word_buffer word;
    read_token(word);
    return value_ready_ ? value_ : parse_real_prefix(word);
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
