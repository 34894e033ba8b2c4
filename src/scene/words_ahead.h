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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <streambuf>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumivex {

// Room of bytes, a large one mapped from the system for itself;
// std::bad_alloc when there is none.
void* take_system_room(std::size_t bytes);
void give_back_system_room(void* room, std::size_t bytes) noexcept;

// A growing array of plain values whose large room is mapped from the
// system for itself and handed back whole: the pieces' room, made and let go
// again and again while a scene is read, leaves the heap's sizes and
// thresholds after the reading as they were.  Room grown is not filled.
template <typename T>
class system_buffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    system_buffer() = default;
    system_buffer(system_buffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    system_buffer& operator=(system_buffer&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~system_buffer() { release(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    void clear() { size_ = 0; }
    void reserve(std::size_t n)
    {
        if (n > capacity_)
            regrow(n);
    }
    void resize(std::size_t n)
    {
        if (n > capacity_)
            regrow(std::max(n, 2 * capacity_));
        size_ = n;
    }
    void push_back(const T& value)
    {
        if (size_ == capacity_)
            regrow(std::max<std::size_t>(16, 2 * capacity_));
        data_[size_++] = value;
    }
    void append(const T* first, std::size_t n)
    {
        if (n == 0)
            return;
        const std::size_t at = size_;
        resize(size_ + n);
        std::memcpy(data_ + at, first, n * sizeof(T));
    }

private:
    void regrow(std::size_t n)
    {
        T* fresh = static_cast<T*>(take_system_room(n * sizeof(T)));
        if (size_ > 0)
            std::memcpy(fresh, data_, size_ * sizeof(T));
        const std::size_t size = size_;
        release();
        data_ = fresh;
        size_ = size;
        capacity_ = n;
    }
    void release()
    {
        if (data_ != nullptr)
            give_back_system_room(data_, capacity_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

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
    system_buffer<ahead_word> words;
    system_buffer<char> text;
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
constexpr std::size_t ahead_piece_size = std::size_t{1} << 17;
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
    // and fails at the same read: on a thread of jobs, or by next when none
    // took that job yet.  A piece is lexed on a thread of jobs too, or by
    // next likewise; a piece for each thread, at most ahead_lexers of them,
    // and two more are read ahead.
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
    static void read_on_a_job(shared& s, words_ahead& ahead);
    void read_pieces();
    void read_block();
    bool room_in_window() const;
    void cut_piece(std::size_t cut);
    std::shared_ptr<piece> spare_piece();

    std::streambuf& input_;
    job_runner& jobs_;
    std::size_t piece_size_;
    std::size_t largest_piece_;
    std::size_t window_;
    std::shared_ptr<shared> shared_;
    // guarded by shared_'s lock: the pieces queued, and those done with,
    // whose room the next ones take
    std::deque<std::shared_ptr<piece>> queued_;
    std::vector<std::shared_ptr<piece>> spare_;
    std::shared_ptr<piece> current_;
    // The reading's own, on the job that reads the input or here: the
    // characters read and not yet in a piece, up to held_size_; pieces are
    // cut from those before text_end_ (a Ctrl-Z ends the text).  Those
    // before scanned_ are scanned, and where they end lies inside
    // comment_depth_ comments or after a closed comment and blanks only.
    system_buffer<char> held_;
    std::size_t held_size_ = 0;
    std::size_t text_end_ = 0;
    std::size_t scanned_ = 0;
    std::size_t comment_depth_ = 0;
    bool after_comment_ = false;
    bool input_done_ = false;
    bool read_failed_ = false;
};

} // namespace lumivex
