#include "scene/lexer.h"

#include "base/report.h"
#include "piecewise_input.h"
#include "scene/record_arena.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace lumivex {
namespace {

using testing::piecewise_input;
using testing::printable;

// A lexer over a piece of text, counting lines from 1 as the reader does.
struct lexed_text {
    explicit lexed_text(const std::string& text) : in(text), lex(in, line_no) {}

    std::string next_word()
    {
        word_buffer word;
        lex.read_token(word);
        return word;
    }

    std::vector<std::string> words(std::size_t count)
    {
        std::vector<std::string> read;
        for (std::size_t i = 0; i < count; ++i)
            read.push_back(next_word());
        return read;
    }

    int16_t line_no = 1;
    std::istringstream in;
    lexer lex;
};

// The fatal stop the step ends with (a test failure if none).
template <typename Step>
fatal_stop expect_fatal(Step step)
{
    const fatal_stop stop = testing::fatal_of(step);
    if (stop.location == 0)
        ADD_FAILURE() << "no fatal error";
    return stop;
}

struct word_case {
    std::string text;
    std::vector<std::string> words;   // the words read in turn, the empty word included

    friend void PrintTo(const word_case& c, std::ostream* os) { *os << printable(c.text); }
};

class word_rules : public ::testing::TestWithParam<word_case> {};

TEST_P(word_rules, reads_the_expected_words)
{
    lexed_text input(GetParam().text);
    EXPECT_EQ(input.words(GetParam().words.size()), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    lexer, word_rules,
    ::testing::Values(
        word_case{"POS=(1,2,3);", {"POS", "(", "1", "2", "3", ")", ""}},
        word_case{"a\tb;c,d=e\nf", {"A", "B", "C", "D", "E", "F"}},
        word_case{"sphere Sphere SPHERE", {"SPHERE", "SPHERE", "SPHERE"}},
        word_case{"AB(CD)EF", {"AB", "(", "CD", ")", "EF"}},
        word_case{"{ a { b } c } SKY", {"SKY", ""}},
        word_case{"RAD{note}IUS 2", {"RADIUS", "2"}},
        word_case{"RADIUS{note} 5 X", {"RADIUS5", "X"}},
        word_case{"A}B }", {"A}B", "}"}},
        word_case{"AB{never closed SKY", {"AB", ""}},
        word_case{"AB\r\nC\rD", {"AB", "CD"}},
        word_case{"ONE\x1aTWO", {"ONE", "", ""}},
        word_case{std::string(64, 'A'), {std::string(63, 'A'), "A"}},
        word_case{std::string(70, 'B') + " C", {std::string(63, 'B'), "BBBBBBB", "C"}},
        word_case{"  ", {"", ""}},
        word_case{"", {""}}));

TEST(lexer, a_nul_ends_the_word_text_but_counts_toward_its_length)
{
    lexed_text short_word("AB\0CD EF"s);
    EXPECT_EQ(short_word.words(2), (std::vector<std::string>{"AB", "EF"}));

    // 65 characters: the first 63, NUL included, make one word
    lexed_text long_word("A\0"s + std::string(63, 'X'));
    EXPECT_EQ(long_word.words(2), (std::vector<std::string>{"A", "XX"}));
}

TEST(lexer, line_feeds_count_everywhere_but_once)
{
    lexed_text input("A\r\n{ x\n{ y\n} }\n(\nB)\n");
    EXPECT_EQ(input.words(4), (std::vector<std::string>{"A", "(", "B", ")"}));
    EXPECT_EQ(input.line_no, 6);
    input.next_word();
    EXPECT_EQ(input.line_no, 7);
}

TEST(lexer, input_ends_with_the_read_that_finds_nothing)
{
    // a final word without a line feed is read whole and ends the input
    lexed_text bare("SKY");
    EXPECT_EQ(bare.next_word(), "SKY");
    EXPECT_TRUE(bare.lex.input_ended());
    EXPECT_EQ(bare.words(2), (std::vector<std::string>{"", ""}));

    lexed_text ended_by_line_feed("SKY\n");
    EXPECT_EQ(ended_by_line_feed.next_word(), "SKY");
    EXPECT_FALSE(ended_by_line_feed.lex.input_ended());
    EXPECT_EQ(ended_by_line_feed.next_word(), "");
    EXPECT_TRUE(ended_by_line_feed.lex.input_ended());

    // a word that fills the buffer stops before it could see the end
    lexed_text full_word(std::string(63, 'Z'));
    full_word.next_word();
    EXPECT_FALSE(full_word.lex.input_ended());

    // a parenthesis is its own word and needs no further read
    lexed_text paren(")");
    EXPECT_EQ(paren.next_word(), ")");
    EXPECT_FALSE(paren.lex.input_ended());
}

TEST(lexer, comments_nest_a_million_deep)
{
    const std::size_t depth = 1000000;
    lexed_text input(std::string(depth, '{') + "\n" + std::string(depth, '}') + " SKY");
    EXPECT_EQ(input.next_word(), "SKY");
    EXPECT_EQ(input.line_no, 2);
}

// Every word of the text with its place, the line count after it and whether
// the input had ended, up to two words past the end.
std::vector<std::string> words_and_places(const std::string& text, const std::vector<std::size_t>& sizes)
{
    piecewise_input buffer(text, sizes);
    std::istream in(&buffer);
    int16_t line_no = 1;
    word_position where;
    lexer lex(in, line_no, &where);
    std::vector<std::string> read;
    for (int past_end = 0; past_end < 2;) {
        word_buffer word;
        lex.read_token(word);
        read.push_back(std::string(word) + "|" + where.text + "|" + std::to_string(where.line) + ":" +
                       std::to_string(where.column) + "|" + std::to_string(line_no) +
                       (lex.input_ended() ? "|ended" : ""));
        past_end += lex.input_ended() ? 1 : 0;
    }
    return read;
}

// The steps that take words and blanks from the chunk at hand give the
// words, places and counts that reading every character on its own gives,
// wherever the pieces of the input begin and end.
TEST(lexer, words_read_from_pieces_are_those_read_character_by_character)
{
    const std::string pieces[] = {"SPHERE", "pos", "(", ")", " ", "  ", "\t", ",", ";", "=", "\n", "\r", "\r\n",
                                  "{", "}", "{ x }", "1.5", "-0.25E3", "\0"s, "\x1a", std::string(40, 'w'),
                                  std::string(90, 'Q')};
    std::mt19937 random(31337);
    std::vector<std::string> texts = {"SPHERE ( POS ( 1 2 3 ) RADIUS 0.5 AMB ( 0.1 0.1 0.1 ) )\r\nLAMP ( POS ( 0 9 0 ) )\n"};
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        const std::size_t count = random() % 40;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t pick = random() % std::size(pieces);
            // Ctrl-Z ends the input: a rare piece, so that most texts go on past it
            if (pieces[pick] != "\x1a" || random() % 8 == 0)
                text += pieces[pick];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::vector<std::string> one_by_one = words_and_places(text, {1});
        EXPECT_EQ(words_and_places(text, {text.size() + 1}), one_by_one) << printable(text);
        EXPECT_EQ(words_and_places(text, {1 + random() % 7, 1 + random() % 70, 1}), one_by_one) << printable(text);
    }
}

struct number_case {
    const char* text;
    double value;

    friend void PrintTo(const number_case& c, std::ostream* os) { *os << '"' << printable(c.text) << '"'; }
};

class number_grammar : public ::testing::TestWithParam<number_case> {};

TEST_P(number_grammar, converts_the_longest_valid_prefix)
{
    const double value = parse_real_prefix(GetParam().text);
    EXPECT_EQ(value, GetParam().value) << GetParam().text;
    EXPECT_EQ(std::signbit(value), std::signbit(GetParam().value)) << GetParam().text;
}

constexpr double infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    lexer, number_grammar,
    ::testing::Values(number_case{"1E3", 1000.0}, number_case{"-.5", -0.5}, number_case{"5.", 5.0},
                      number_case{"1E", 1.0}, number_case{"1E+", 1.0}, number_case{"+2", 2.0},
                      number_case{"2.5E-1X", 0.25}, number_case{"1.2.3", 1.2}, number_case{"12ABC", 12.0},
                      number_case{"NAN", 0.0}, number_case{"INF", 0.0}, number_case{"-INF", 0.0},
                      number_case{"0X10", 0.0}, number_case{"-0X10", -0.0}, number_case{".", 0.0},
                      number_case{"-", 0.0}, number_case{"abc", 0.0}, number_case{"", 0.0},
                      number_case{"1E999", infinity}, number_case{"-1E999", -infinity},
                      number_case{"1E-999", 0.0}, number_case{"4.9E-324", 4.9E-324},
                      // the command line's form: blanks first, lower-case exponent
                      number_case{"  \t1e3", 1000.0}));

TEST(lexer, a_number_longer_than_a_word_still_converts)
{
    EXPECT_EQ(parse_real_prefix(("0." + std::string(200, '0') + "1E201").c_str()), 1.0);
}

// Numbers convert to the very double that strtod gives for the same text,
// bit for bit: the shortest and the longest forms of random doubles, the
// midpoints between neighbouring doubles (where rounding decides), digit
// strings of every length with and without a point, exponents past both ends
// of the range, denormals, and both signs.
TEST(lexer, numbers_convert_exactly_as_strtod_does)
{
    std::mt19937_64 random(2718);
    std::vector<std::string> texts = {"0", "-0", "+0", "0.", ".0", "-.0", "1E308", "1.8E308", "1.7976931348623157E308",
                                      "1.7976931348623158E308", "2.2250738585072011E-308", "2.2250738585072014E-308",
                                      "4.9406564584124654E-324", "2.4703282292062327E-324", "2.4703282292062328E-324",
                                      "1E-400", "-1E-400", "9007199254740993", "9007199254740992.5"};
    char buffer[64];
    for (int i = 0; i < 100000; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d))
            continue;
        for (const char* form : {"%.17E", "%.6g", "%.25E", "%.3E"}) {
            std::snprintf(buffer, sizeof buffer, form, d);
            texts.emplace_back(buffer);
        }
        // halfway between d and its upper neighbour, in enough digits to be exact enough
        const long double mid = (static_cast<long double>(d) + std::nextafter(d, HUGE_VAL)) / 2;
        std::snprintf(buffer, sizeof buffer, "%.40LE", mid);
        texts.emplace_back(buffer);
    }
    std::uniform_int_distribution<int> digit(0, 9), count(1, 30), exponent(-340, 320);
    for (int i = 0; i < 100000; ++i) {
        std::string text = random() % 2 ? "-" : random() % 2 ? "+" : "";
        const int digits = count(random);
        const int point = static_cast<int>(random() % static_cast<uint64_t>(digits + 2)) - 1;
        for (int k = 0; k < digits; ++k) {
            if (k == point)
                text += '.';
            text += static_cast<char>('0' + digit(random));
        }
        if (random() % 2) {
            text += random() % 2 ? 'E' : 'e';
            text += std::to_string(exponent(random));
        }
        texts.push_back(text);
    }
    // where the digits and the power of ten are exact doubles, and just past:
    // integers about 2^53, up to 20 digits and leading zeros and a point
    // anywhere, powers of ten to ±30
    std::uniform_int_distribution<int> near_exact(-30, 30);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t digits = i % 3 == 0   ? (uint64_t{1} << 53) - 50 + random() % 100
                                : i % 3 == 1 ? random() % 100000000
                                             : random();
        const std::string number = std::string(random() % 3, '0') + std::to_string(digits);
        const std::size_t point = random() % (number.size() + 2);
        std::string text = random() % 2 ? "-" : "";
        text.append(number, 0, point);
        if (point <= number.size()) {
            text += '.';
            text.append(number, point);
        }
        if (random() % 3 != 0) {
            text += 'E';
            text += std::to_string(near_exact(random));
        }
        texts.push_back(text);
    }
    int64_t disagreements = 0;
    for (const std::string& text : texts) {
        const double ours = parse_real_prefix(text.c_str());
        const double theirs = std::strtod(text.c_str(), nullptr);
        if (std::memcmp(&ours, &theirs, sizeof ours) != 0 && ++disagreements < 10)
            ADD_FAILURE() << text << " reads as " << ours << ", strtod gives " << theirs;
    }
    EXPECT_EQ(disagreements, 0);
}

TEST(lexer, read_number_takes_one_word)
{
    lexed_text input("1E3 abc -2");
    EXPECT_EQ(input.lex.read_number(), 1000.0);
    EXPECT_EQ(input.lex.read_number(), 0.0);
    EXPECT_EQ(input.lex.read_number(), -2.0);
}

TEST(lexer, components_scale_to_255_truncating_the_extended_product)
{
    const struct {
        const char* text;
        int16_t component;
    } cases[] = {{"1", 255}, {"0", 0}, {"0.5", 127}, {"0.1", 25}, {"0.999", 254}, {"0.6", 152}};
    for (const auto& c : cases) {
        lexed_text input(c.text);
        EXPECT_EQ(input.lex.read_component(), c.component) << c.text;
    }
}

TEST(lexer, value_readers_reject_what_they_cannot_store)
{
    const struct {
        const char* text;
        void (*read)(lexer& lex);
        int kind;
        int location;
    } cases[] = {
        {"1.0001", [](lexer& lex) { lex.read_component(); }, illegal_color_value, 1501},
        {"-0.5", [](lexer& lex) { lex.read_component(); }, illegal_color_value, 1501},
        {"1E999", [](lexer& lex) { lex.read_component(); }, illegal_color_value, 1501},
        {"-1", [](lexer& lex) { lex.read_non_negative(); }, parameter_negative, 1502},
        {"-1E999", [](lexer& lex) { lex.read_non_negative(); }, parameter_negative, 1502},
        {"[", [](lexer& lex) { lex.expect_open(); }, left_paren_expected, 1504},
        {"1 2 3", [](lexer& lex) { vector v; lex.read_vector(v); }, left_paren_expected, 1504},
        {"( 1 2 3 4 )", [](lexer& lex) { vector v; lex.read_vector(v); }, illegal_vector_structure, 1505},
        {"( 1 2 3", [](lexer& lex) { vector v; lex.read_vector(v); }, illegal_vector_structure, 1505},
        {"( 1 1 ) X", [](lexer& lex) { color_info c; lex.read_color(c); }, illegal_color_triple, 1506},
        {"( 1 1 1 1 )", [](lexer& lex) { color_info c; lex.read_color(c); }, illegal_color_triple, 1506},
        {"( 1 2 1 )", [](lexer& lex) { color_info c; lex.read_color(c); }, illegal_color_value, 1501},
    };
    for (const auto& c : cases) {
        lexed_text input(c.text);
        const fatal_stop stop = expect_fatal([&] { c.read(input.lex); });
        EXPECT_EQ(stop.kind, c.kind) << c.text;
        EXPECT_EQ(stop.location, c.location) << c.text;
    }
}

TEST(lexer, value_readers_accept_the_edges)
{
    lexed_text input("0 -0 abc (1 2 3) ( -1 0 1e2 ) ( 1 2 ) ) (0 0.5 1)");
    EXPECT_EQ(input.lex.read_non_negative(), 0.0);
    EXPECT_EQ(input.lex.read_non_negative(), 0.0);
    EXPECT_EQ(input.lex.read_non_negative(), 0.0);
    vector v{};
    input.lex.read_vector(v);
    EXPECT_EQ((std::vector<double>{v.x, v.y, v.z}), (std::vector<double>{1, 2, 3}));
    input.lex.read_vector(v);
    EXPECT_EQ((std::vector<double>{v.x, v.y, v.z}), (std::vector<double>{-1, 0, 100}));
    // an early ")" is read as the third number and the next word must close
    input.lex.read_vector(v);
    EXPECT_EQ((std::vector<double>{v.x, v.y, v.z}), (std::vector<double>{1, 2, 0}));
    color_info c{};
    input.lex.read_color(c);
    EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue}), (std::vector<int>{0, 127, 255}));
}

TEST(lexer, names_are_upper_case_copies_of_their_own)
{
    record_arena arena;
    lexed_text input("ball Out.tga");
    const char* first = input.lex.read_name(arena);
    const char* second = input.lex.read_name(arena);
    EXPECT_STREQ(first, "BALL");
    EXPECT_STREQ(second, "OUT.TGA");
    // at the end of the input the name is empty
    EXPECT_STREQ(input.lex.read_name(arena), "");
}

TEST(lexer, is_close_consumes_the_word_either_way)
{
    lexed_text input("X ) )");
    EXPECT_FALSE(input.lex.is_close());
    EXPECT_TRUE(input.lex.is_close());
    EXPECT_EQ(input.next_word(), ")");
}

} // namespace
} // namespace lumivex
