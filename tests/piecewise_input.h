// A stream for the readers' tests: it hands its text out in pieces of the
// given sizes, in turn, and tells of no more than the piece at hand, so that
// with pieces of one character every character is read on its own; it fails
// (throws, as a file's stream does) once fail_at characters are handed out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace lumivex::testing {

class piecewise_input : public std::streambuf {
public:
    piecewise_input(std::string text, std::vector<std::size_t> sizes, std::size_t fail_at = std::string::npos)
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

} // namespace lumivex::testing
