#include "scene/words_ahead.h"

#include "scene/lexer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace lumivex {

namespace {

constexpr char line_feed = '\n';
constexpr char ctrl_z = '\x1a';
constexpr std::size_t no_cut = static_cast<std::size_t>(-1);

// Below this the heap serves the room as it serves any: only room above it
// is mapped for itself, and its release moves the heap's thresholds.
constexpr std::size_t smallest_system_room = std::size_t{128} << 10;

} // namespace

void* take_system_room(std::size_t bytes)
{
    void* room = nullptr;
    if (bytes < smallest_system_room) {
        room = std::malloc(bytes == 0 ? 1 : bytes);
    } else {
        room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED)
            room = nullptr;
    }
    if (room == nullptr)
        throw std::bad_alloc();
    return room;
}

void give_back_system_room(void* room, std::size_t bytes) noexcept
{
    if (bytes < smallest_system_room)
        std::free(room);
    else if (room != nullptr)
        munmap(room, bytes);
}

void lex_piece(const char* text, std::size_t size, lexed_piece& piece)
{
    int16_t line_no = 0;
    word_position where;
    lexer lex(text, size, line_no, &where);
    piece.words.clear();
    piece.text.clear();
    piece.words.reserve(size / 3);
    piece.text.reserve(size + word_copy_block);
    // a word's text is what it took, unless a NUL ends it early
    const bool holds_nul = std::memchr(text, '\0', size) != nullptr;
    for (;;) {
        word_buffer word;
        const std::size_t taken = lex.read_word(word);
        // the piece's end, which the next piece's first word reads on past
        if (lex.input_ended())
            break;
        const std::size_t length = holds_nul ? std::strlen(word) : taken;
        piece.words.push_back({parse_real_prefix(word), static_cast<uint32_t>(piece.text.size()),
                               static_cast<uint32_t>(where.line - 1), static_cast<uint32_t>(where.column),
                               static_cast<uint16_t>(line_no), static_cast<uint8_t>(length)});
        piece.text.append(word, length + 1);
    }
    piece.text.resize(piece.text.size() + word_copy_block);
    // the empty word is placed at the start of the line after the last line feed
    piece.lines = static_cast<uint32_t>(where.line - 1);
    piece.line_no = static_cast<uint16_t>(line_no);
}

// What the reader, the jobs and the thread reading the text share; a job
// that runs after the reader is gone finds its piece taken.
struct words_ahead::shared {
    enum class reading { waiting, running, ended, failed, taken };
    std::mutex lock;
    std::condition_variable changed;
    reading reader = reading::waiting;   // the job that reads the input
    bool stopping = false;
};

struct words_ahead::piece {
    enum class state { waiting, taken, lexed, failed };
    system_buffer<char> text;
    std::size_t size = 0;
    // guarded by shared::lock: the state, and the use of the piece's room
    // that a job was offered for, since a job of an earlier use may still
    // come after the reader took that one itself
    state now = state::waiting;
    uint64_t use = 0;
    lexed_piece words;
};

namespace {

using piece_state = words_ahead::piece::state;

// Takes p, in the given use, for the caller, unless another has it already.
bool take(words_ahead::shared& s, words_ahead::piece& p, uint64_t use)
{
    std::lock_guard<std::mutex> hold(s.lock);
    if (p.now != piece_state::waiting || p.use != use)
        return false;
    p.now = piece_state::taken;
    return true;
}

void lex_on_a_job(words_ahead::shared& s, words_ahead::piece& p, uint64_t use)
{
    if (!take(s, p, use))
        return;
    // a job may not throw: a piece it could not lex is lexed again by the reader
    bool lexed = true;
    try {
        lex_piece(p.text.data(), p.size, p.words);
    } catch (...) {
        lexed = false;
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        p.now = lexed ? piece_state::lexed : piece_state::failed;
    }
    s.changed.notify_all();
}

// The last place in text[from, to) where a piece may end: just after a line
// feed outside every comment and not after a closed comment and blanks; the
// scan's state goes on to to.  Comments are rare: outside them the braces
// and line feeds are found with the library's block searches.
std::size_t last_cut(const char* text, std::size_t from, std::size_t to, std::size_t& depth, bool& after_comment)
{
    std::size_t cut = no_cut;
    std::size_t i = from;
    while (i < to) {
        if (depth > 0) {
            for (; i < to && depth > 0; ++i) {
                if (text[i] == '{')
                    ++depth;
                else if (text[i] == '}')
                    --depth;
            }
            after_comment = depth == 0;
            continue;
        }
        if (after_comment) {
            while (i < to && separates_words(text[i]))
                ++i;
            if (i == to)
                break;
            after_comment = false;
        }
        const void* brace = std::memchr(text + i, '{', to - i);
        const std::size_t stop = brace != nullptr ? static_cast<std::size_t>(static_cast<const char*>(brace) - text) : to;
        if (const void* last = memrchr(text + i, line_feed, stop - i))
            cut = static_cast<std::size_t>(static_cast<const char*>(last) - text) + 1;
        if (brace == nullptr)
            break;
        depth = 1;
        i = stop + 1;
    }
    return cut;
}

} // namespace

words_ahead::words_ahead(std::streambuf& input, job_runner& jobs, std::size_t piece_size, std::size_t largest_piece)
    : input_(input), jobs_(jobs), piece_size_(piece_size), largest_piece_(largest_piece),
      window_(std::min<std::size_t>(jobs.size(), ahead_lexers) + 2), shared_(std::make_shared<shared>())
{
    // the input is read and cut on a thread of jobs, unless it has none
    // to spare; then next does it as the pieces are needed
    if (!jobs_.offer([s = shared_, self = this] { read_on_a_job(*s, *self); })) {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->reader = shared::reading::taken;
    }
}

words_ahead::~words_ahead()
{
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->stopping = true;
    if (shared_->reader == shared::reading::waiting)
        shared_->reader = shared::reading::taken;
    for (const std::shared_ptr<piece>& p : queued_)
        if (p->now == piece_state::waiting)
            p->now = piece_state::taken;
    shared_->changed.notify_all();
    shared_->changed.wait(hold, [&] { return shared_->reader != shared::reading::running; });
}

// The job that reads the input: pieces until the window is full, then more
// as the reader takes them, until the input has ended for the pieces.
void words_ahead::read_on_a_job(shared& s, words_ahead& ahead)
{
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.reader != shared::reading::waiting)
            return;
        s.reader = shared::reading::running;
    }
    // a job may not throw: a piece that cannot be made (no memory left) ends
    // the reading, and the reader stops there once it had the pieces before
    bool failed = false;
    try {
        for (;;) {
            ahead.read_pieces();
            std::unique_lock<std::mutex> hold(s.lock);
            s.changed.wait(hold, [&] { return s.stopping || ahead.input_done_ || ahead.queued_.size() < ahead.window_; });
            if (s.stopping || ahead.input_done_)
                break;
        }
    } catch (...) {
        failed = true;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.reader = failed ? shared::reading::failed : shared::reading::ended;
    s.changed.notify_all();
}

// The next characters of the input after those held, asked for as the
// lexer asks for them.  Nothing after a Ctrl-Z is asked for.
void words_ahead::read_block()
{
    if (held_.size() < held_size_ + input_block)
        held_.resize(held_size_ + input_block);
    char* const into = held_.data() + held_size_;
    std::size_t got = 0;
    try {
        got = read_input_block(input_, into);
    } catch (const std::ios_base::failure&) {
        read_failed_ = true;
    }
    if (got == 0)
        input_done_ = true;
    held_size_ += got;
    text_end_ = held_size_;
    if (const void* z = std::memchr(into, ctrl_z, got)) {
        text_end_ = static_cast<std::size_t>(static_cast<const char*>(z) - held_.data());
        input_done_ = true;
    }
}

// Whether another piece may be queued: the window is not full and the
// reading not given up.
bool words_ahead::room_in_window() const
{
    std::lock_guard<std::mutex> hold(shared_->lock);
    return !shared_->stopping && queued_.size() < window_;
}

// Blocks of the input until the window of pieces is full or the input has
// ended for the pieces: the text up to its last place to cut is queued as a
// piece once it holds a piece's worth, the rest held for the next.
void words_ahead::read_pieces()
{
    while (!input_done_ && room_in_window()) {
        while (!input_done_ && text_end_ - scanned_ < piece_size_)
            read_block();
        const std::size_t cut = last_cut(held_.data(), scanned_, text_end_, comment_depth_, after_comment_);
        scanned_ = text_end_;
        if (cut != no_cut)
            cut_piece(cut);
        else if (held_size_ >= largest_piece_)
            input_done_ = true;
    }
}

// A piece done with, for its room, or a new one.
std::shared_ptr<words_ahead::piece> words_ahead::spare_piece()
{
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (spare_.empty())
        return std::make_shared<piece>();
    std::shared_ptr<piece> p = std::move(spare_.back());
    spare_.pop_back();
    p->now = piece_state::waiting;
    ++p->use;
    return p;
}

// The held text before cut becomes a piece, which takes the held room; the
// rest is held on in the room of a piece done with.
void words_ahead::cut_piece(std::size_t cut)
{
    // every room first, so that a failure to make one loses no text: room
    // for the most words and characters the piece can give, so that lexing
    // it takes none
    std::shared_ptr<piece> p = spare_piece();
    system_buffer<char> rest = std::move(p->text);
    const std::size_t rest_size = held_size_ - cut;
    rest.resize(rest_size);
    p->words.words.reserve(cut / 2 + 1);
    p->words.text.reserve(cut + cut / 2 + word_copy_block);
    if (rest_size > 0)
        std::memcpy(rest.data(), held_.data() + cut, rest_size);
    p->text = std::move(held_);
    p->size = cut;
    held_ = std::move(rest);
    held_size_ = rest_size;
    text_end_ -= cut;
    scanned_ -= cut;
    const uint64_t use = p->use;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        queued_.push_back(p);
    }
    shared_->changed.notify_all();
    jobs_.offer([s = shared_, p, use] { lex_on_a_job(*s, *p, use); });
}

ahead_text words_ahead::next()
{
    std::unique_lock<std::mutex> hold(shared_->lock);
    if (current_ != nullptr)
        spare_.push_back(std::move(current_));
    if (shared_->reader == shared::reading::taken) {
        hold.unlock();
        read_pieces();
        hold.lock();
    }
    // the job offered runs, as every job of the runner does
    shared_->changed.wait(hold, [&] {
        return !queued_.empty() || shared_->reader == shared::reading::ended ||
               shared_->reader == shared::reading::failed || (shared_->reader == shared::reading::taken && input_done_);
    });
    if (queued_.empty() && shared_->reader == shared::reading::failed)
        throw std::bad_alloc();
    if (queued_.empty())
        return {nullptr, held_.data(), held_size_, read_failed_};
    current_ = std::move(queued_.front());
    queued_.pop_front();
    shared_->changed.notify_all();
    piece& p = *current_;
    const bool mine = p.now == piece_state::waiting;
    if (mine)
        p.now = piece_state::taken;
    else
        shared_->changed.wait(hold, [&] { return p.now == piece_state::lexed || p.now == piece_state::failed; });
    const bool again = p.now == piece_state::failed;
    hold.unlock();
    if (mine || again)
        lex_piece(p.text.data(), p.size, p.words);
    return {&p.words};
}

} // namespace lumivex
