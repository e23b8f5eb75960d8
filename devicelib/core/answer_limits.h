#pragma once

// How much of a device's answer the library assembles in memory. A device on
// the network can be any host that announces one, so no answer is trusted to
// end: each is held to what its operation can carry, and the link is dropped
// past it, since the rest of that answer is still on its way.
//
// - small_answer_limit: the information file, a user's files and the results
//   of queries. The device writes these from fixed messages of a few hundred
//   bytes; 64 KiB leaves room for any firmware.
// - listing_answer_limit: a directory listing, a few dozen bytes an entry;
//   64 MiB is over a million entries, more than a device's file system holds.
// - answer_ceiling: any other answer, a file read into the caller's stream.
//   No device file comes near 1 GiB (the devices' storage is smaller).
//
// Past its limit an operation fails as invalid content (zarvo::bad_data).

#include "devicelib/errors/errors.h"

#include <cstddef>
#include <sstream>
#include <string>

namespace zarvo::core {

constexpr std::size_t small_answer_limit = std::size_t{64} << 10;
constexpr std::size_t listing_answer_limit = std::size_t{64} << 20;
constexpr std::size_t answer_ceiling = std::size_t{1} << 30;

// A string buffer that takes at most limit bytes; a write past it fails (the
// stream sets badbit) and overflowed() tells so.
class bounded_answer_buffer : public std::stringbuf {
public:
    explicit bounded_answer_buffer(std::size_t limit)
        : std::stringbuf(std::ios_base::in | std::ios_base::out)
        , limit_(limit)
    {
    }
    bool overflowed() const { return overflowed_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
        if (n < 0 || held + static_cast<std::size_t>(n) > limit_) {
            overflowed_ = true;
            return 0;
        }
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()) &&
            static_cast<std::size_t>(pptr() - pbase()) >= limit_) {
            overflowed_ = true;
            return traits_type::eof();
        }
        return std::stringbuf::overflow(c);
    }

private:
    std::size_t limit_;
    bool overflowed_ = false;
};

// An in-memory answer of at most limit bytes, read back as a string stream.
class bounded_answer : public std::iostream {
public:
    explicit bounded_answer(std::size_t limit)
        : std::iostream(nullptr)
        , buffer_(limit)
    {
        rdbuf(&buffer_);
    }
    bool overflowed() const { return buffer_.overflowed(); }
    std::string str() const { return buffer_.str(); }

private:
    bounded_answer_buffer buffer_;
};

// Runs take, which fills out from a device's answer: an answer out refused
// is invalid content, whatever the link made of the refusal.
template <typename Take>
auto take_bounded(const bounded_answer& out, Take take)
{
    try {
        auto result = take();
        if (out.overflowed())
            throw bad_data();
        return result;
    } catch (const stream_failure&) {
        if (out.overflowed())
            throw bad_data();
        throw;
    }
}

} // namespace zarvo::core
