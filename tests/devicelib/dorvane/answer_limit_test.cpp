// The frame controller holds an answer to its limit: a device that sends
// full frames for ever is refused once the answer passes it, and no go-on
// asks for more.

#include "devicelib/core/answer_limits.h"
#include "devicelib/dorvane/zftp_tcpip_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Rows expect a go-on after each frame with a body of this length; a shorter frame ends the
// answer.
constexpr std::size_t full = zftp_tcpip_controller::max_body;

// A device whose answer is frames of these body lengths, then full frames
// without end when endless is set; writes are counted, never failed.
struct endless_device {
    std::vector<std::size_t> frames;
    bool endless = false;
    std::size_t read = 0;
    int go_ons = 0;

    zftp_tcpip_callbacks callbacks()
    {
        zftp_tcpip_callbacks c;
        c.read_ack = [](unsigned char*) { return 220; };
        c.read_frame = [this](unsigned char* out) {
            std::size_t length = full;
            // Listed lengths come first. Past them, an endless device keeps sending full frames,
            // and any other returns 220 with nothing written and no read counted.
            if (read < frames.size())
                length = frames[read];
            else if (!endless)
                return 220;
            ++read;
            // The header holds the length shifted left two bits, low byte first. For 100: 100 << 2
            // = 400 = 0x190, so out[0] is 0x90 and out[1] is 0x01.
            out[0] = static_cast<unsigned char>((length << 2) & 0xFF);
            out[1] = static_cast<unsigned char>((length << 2) >> 8);
            // The body follows the two header bytes, so out must have room for 2 + length bytes.
            std::memset(out + 2, 'a', length);
            return 0;
        };
        c.write = [this](const unsigned char*, std::size_t n) {
            // Only 4-byte writes count as go-ons; writes of any other size are accepted and not
            // counted.
            if (n == 4)
                ++go_ons;
            return 0;
        };
        return c;
    }
};

struct limit_row {
    const char* name;
    std::vector<std::size_t> frames;
    bool endless;
    std::size_t limit;
    // A stream that takes at most this many bytes (0: any).
    std::size_t stream_room;
    int result;
    // The bytes the stream holds after the call, found by seeking its read position to the end.
    std::size_t output;
    int go_ons;
};

class AnswerLimit : public ::testing::TestWithParam<limit_row> {};

TEST_P(AnswerLimit, IsHeldToItsLimit)
{
    const limit_row& r = GetParam();
    endless_device device{r.frames, r.endless};
    zftp_tcpip_controller controller(device.callbacks());
    std::unique_ptr<std::iostream> out;
    if (r.stream_room)
        out = std::make_unique<zarvo::core::bounded_answer>(r.stream_room);
    else
        out = std::make_unique<std::stringstream>();
    EXPECT_EQ(controller.receive_response(*out, r.limit), r.result);
    // A bounded stream that filled may have set its fail or eof bits. Without this clear, the
    // seekg and tellg below would fail.
    out->clear();
    out->seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<std::size_t>(out->tellg()), r.output);
    EXPECT_EQ(device.go_ons, r.go_ons);
}

// In a_last_frame_past_the_limit, the limit is full + 5. The first full frame fits and earns one
// go-on, but the 10-byte frame would bring the answer to full + 10, so the answer is refused with
// full bytes kept. In the stream-that-fills row, a room of 2 * full + 1 takes two full frames and
// no third. In the last row, a 50-byte stream takes none of a 100-byte frame, yet the result is 0
// and no go-on is sent.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerLimit,
    ::testing::Values(limit_row{"within_its_limit", {100}, false, 200, 0, 0, 100, 0},
                      limit_row{"full_frames_then_the_end_within_its_limit",
                                {full, full, 10},
                                false,
                                2 * full + 10,
                                0,
                                0,
                                2 * full + 10,
                                2},
                      limit_row{"endless_full_frames_past_the_limit",
                                {},
                                true,
                                3 * full,
                                0,
                                zftp_tcpip_controller::answer_refused,
                                3 * full,
                                3},
                      limit_row{"a_last_frame_past_the_limit",
                                {full, 10},
                                false,
                                full + 5,
                                0,
                                zftp_tcpip_controller::answer_refused,
                                full,
                                1},
                      limit_row{"endless_frames_into_a_stream_that_fills",
                                {},
                                true,
                                zarvo::core::answer_ceiling,
                                2 * full + 1,
                                zftp_tcpip_controller::answer_refused,
                                2 * full,
                                2},
                      limit_row{"a_last_frame_into_a_stream_that_fills_leaves_the_link_in_step",
                                {100},
                                false,
                                200,
                                50,
                                0,
                                0,
                                0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
