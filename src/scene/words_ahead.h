// The words of a scene file read ahead of the parser, piece by piece side by
// side on threads of the run, so that one thread does not turn 100 MB of text
// into words alone.
//
// The text is cut only where the lexer starts afresh: after a line feed that
// lies outside every comment and that no comment comes just before (a word
// goes on after a comment and the blanks that follow it, line feeds
// included).  There a lexer reading the piece alone gives the words, places
// and counts that one reading the whole text gives, counted from the piece's
// start.  What cannot be cut (the end of the input, a Ctrl-Z, text that a
// failed read cut short, a piece grown too long without a place to cut it)
// is read by the parser's own lexer, from the characters held here on.
#pragma once

#include "base/job_runner.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <streambuf>
#include <vector>

namespace lumivex {

// Zeroed room of bytes from the system; std::bad_alloc when it has none.
void* take_system_room(std::size_t bytes);
void give_back_system_room(void* room, std::size_t bytes) noexcept;

// Room taken from the system directly and handed back whole when let go: the
// pieces' room, made and let go again and again while a scene is read,
// leaves the heap's sizes and thresholds after the reading as they were.
template <typename T>
struct system_room_allocator {
    using value_type = T;
    system_room_allocator() = default;
    template <typename U>
    system_room_allocator(const system_room_allocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(take_system_room(n * sizeof(T))); }
    void deallocate(T* room, std::size_t n) noexcept { give_back_system_room(room, n * sizeof(T)); }
    friend bool operator==(const system_room_allocator&, const system_room_allocator&) { return true; }
};

template <typename T>
using system_vector = std::vector<T, system_room_allocator<T>>;

// One word of a piece and what reading it leaves.
struct ahead_word {
    double value;        // the number it starts with, as read_number reads it
    uint32_t text;       // where its characters and a zero begin in the piece's text
    uint32_t line;       // where it begins: lines from the piece's first (0)
    uint32_t column;
    uint16_t line_no;    // line feeds read up to its end, modulo 2^16
    uint8_t length;      // of its text, up to a NUL
};

struct lexed_piece {
    system_vector<ahead_word> words;
    system_vector<char> text;
    uint32_t lines = 0;      // line feeds in the piece
    uint16_t line_no = 0;    // the same, modulo 2^16
};

// Room after the text of the last word: a short word is copied in one block
// of this many characters.
constexpr std::size_t word_copy_block = 16;

// The words of text as a lexer reading it alone gives them, up to the
// empty word its end gives, which is left out; piece's room is reused.
// text ends with a line feed that may start a piece.
void lex_piece(const char* text, std::size_t size, lexed_piece& piece);

// What the lexer reads next: a piece of words, or (piece null) the rest of
// the input, the characters held then the stream's.
struct ahead_text {
    const lexed_piece* piece = nullptr;
    const char* held = nullptr;
    std::size_t held_size = 0;
    bool read_failed = false;   // the stream failed after the characters held
};

// Pieces of about this many characters; a piece that finds no place to be
// cut before the largest leaves the rest to the parser's lexer.
constexpr std::size_t ahead_piece_size = std::size_t{1} << 18;
constexpr std::size_t largest_ahead_piece = std::size_t{16} << 20;
// A thread lexes a piece in about twice the time the parser takes to read
// its words: a few threads keep ahead of it, and more pieces would only take
// memory.
constexpr std::size_t ahead_lexers = 6;

// The stack a thread lexing pieces needs, with room to spare: a lexer and
// its block of input.
constexpr std::size_t ahead_stack_bytes = std::size_t{1} << 20;

class words_ahead {
public:
    // input is read here alone until next gives the rest, asked for its
    // characters as the lexer asks for them, so that it gives the same ones
    // and fails at the same read.  A piece is lexed on a thread of jobs, or
    // by next when none took it yet; a piece for each thread, at most
    // ahead_lexers of them, and two more are lexed ahead.
    words_ahead(std::streambuf& input, job_runner& jobs, std::size_t piece_size = ahead_piece_size,
                std::size_t largest_piece = largest_ahead_piece);
    words_ahead(const words_ahead&) = delete;
    words_ahead& operator=(const words_ahead&) = delete;
    // Pieces still queued are dropped; a thread lexing one finishes on its own.
    ~words_ahead();

    // The next piece, valid until the next call; then the rest, every time.
    ahead_text next();

    struct piece;
    struct shared;

private:
    void read_pieces();
    void read_block();
    void cut_piece(std::size_t cut);
    std::shared_ptr<piece> spare_piece();

    std::streambuf& input_;
    job_runner& jobs_;
    std::size_t piece_size_;
    std::size_t largest_piece_;
    std::size_t window_;
    std::shared_ptr<shared> shared_;
    std::deque<std::shared_ptr<piece>> queued_;
    std::shared_ptr<piece> current_;
    // pieces done with, whose room the next ones take
    std::vector<std::shared_ptr<piece>> spare_;
    // characters read and not yet in a piece, up to held_size_; pieces are
    // cut from those before text_end_ (a Ctrl-Z ends the text).  Those
    // before scanned_ are scanned, and where they end lies inside
    // comment_depth_ comments or after a closed comment and blanks only.
    system_vector<char> held_;
    std::size_t held_size_ = 0;
    std::size_t text_end_ = 0;
    std::size_t scanned_ = 0;
    std::size_t comment_depth_ = 0;
    bool after_comment_ = false;
    bool input_done_ = false;
    bool read_failed_ = false;
};

} // namespace lumivex
