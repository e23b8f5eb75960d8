// The strict reader of an answer, as a table of the framings a server, a
// cache or a proxy can send: each answer is read whole at once and one byte at
// a time, and gives the same body, end and reason either way.
#include "app/network/http_response_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ConnectGlobals::HttpResponseReader;
using State = HttpResponseReader::State;

// One answer and what reading it must give: the final state, the body, provenWhole(), a part of
// failure() and ambiguous().
struct ReaderCase {
    const char* name;
    std::string answer;
    // Whether the connection closes after the answer.
    bool closes;
    State state;
    std::string body;
    bool proven;
    // A part of the failure's reason; empty when it did not fail.
    const char* failure = "";
    bool ambiguous = false;
};

// The status line shared by most rows. Rows that test other statuses write their own.
const std::string ok = "HTTP/1.1 200 OK\r\n";

class Reader : public ::testing::TestWithParam<ReaderCase> {
protected:
    // Reads the answer in pieces of step bytes; the body it gave.
    static QByteArray readIn(HttpResponseReader& reader, const ReaderCase& c, int step)
    {
        // Each piece is appended to the same input and passed again on every call. Bytes the
        // reader leaves in it are therefore seen once more with the next piece. E.g. a 30-byte
        // answer read with step 7 takes 5 calls, the last with 2 new bytes.
        QByteArray input;
        QByteArray body;
        const QByteArray answer = QByteArray::fromStdString(c.answer);
        for (int at = 0; at < answer.size(); at += step) {
            input.append(answer.mid(at, step));
            reader.read(input, body);
        }
        // closed() comes only after every piece, so a row that closes can end its body by the
        // close, as CloseDelimited does.
        if (c.closes)
            reader.closed();
        return body;
    }
};

TEST_P(Reader, ReadsOneWayOrFails)
{
    const ReaderCase& c = GetParam();
    // 1 << 20 is 1048576 bytes, more than any answer here (HeadTooLarge is about 70 KB), so it
    // reads each answer in one call. Steps 1 and 7 split heads, sizes and bodies at many points.
    for (const int step : {1 << 20, 1, 7}) {
        SCOPED_TRACE(step);
        HttpResponseReader reader;
        const QByteArray body = readIn(reader, c, step);
        EXPECT_EQ(reader.state(), c.state) << reader.failure().toStdString();
        EXPECT_EQ(body.toStdString(), c.body);
        EXPECT_EQ(reader.provenWhole(), c.proven);
        EXPECT_TRUE(reader.failure().contains(QLatin1String(c.failure)))
            << reader.failure().toStdString();
        // contains("") is always true, so this line alone pins failure() to being empty exactly
        // when the row names none.
        EXPECT_EQ(reader.failure().isEmpty(), *c.failure == '\0');
        EXPECT_EQ(reader.ambiguous(), c.ambiguous);
    }
}

// E.g. LengthCut declares 9 bytes but closes after "hello". It fails with "closed after 5 bytes"
// and keeps the 5 bytes as its body. CloseDelimited ends Done by the close, but provenWhole() is
// false because nothing but the close marks its end.
INSTANTIATE_TEST_SUITE_P(
    Table, Reader,
    ::testing::Values(
        ReaderCase{"Length", ok + "Content-Length: 5\r\n\r\nhello", false, State::Done, "hello",
                   true},
        ReaderCase{"LengthThenMore", ok + "Content-Length: 3\r\n\r\nhello", true, State::Done,
                   "hel", true},
        ReaderCase{"LengthCut", ok + "Content-Length: 9\r\n\r\nhello", true, State::Failed, "hello",
                   false, "closed after 5 bytes"},
        ReaderCase{"TwoLengthsEqual", ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
                   false, State::Done, "hello", true},
        ReaderCase{"ListOfEqualLengths", ok + "Content-Length: 5, 5\r\n\r\nhello", false,
                   State::Done, "hello", true},
        ReaderCase{"TwoLengthsDifferent",
                   ok + "Content-Length: 3\r\nContent-Length: 5\r\n\r\nhello", true, State::Failed,
                   "", false, "two lengths", true},
        ReaderCase{"SignedLength", ok + "Content-Length: +5\r\n\r\nhello", true, State::Failed, "",
                   false, "not a number", true},
        ReaderCase{"LengthWithJunk", ok + "Content-Length: 5x\r\n\r\nhello", true, State::Failed,
                   "", false, "not a number", true},
        ReaderCase{"HugeLength", ok + "Content-Length: 1234567890123456789012\r\n\r\nhello", true,
                   State::Failed, "", false, "not a number", true},
        ReaderCase{
            "LengthBesideChunked",
            ok + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
            true, State::Failed, "", false, "beside a transfer coding", true},
        ReaderCase{"Chunked",
                   ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3;x=y\r\nllo\r\n0\r\n\r\n",
                   false, State::Done, "hello", true},
        ReaderCase{"ChunkedWithTrailer",
                   ok + "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n",
                   false, State::Done, "hello", true},
        ReaderCase{"ChunkedCut", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true,
                   State::Failed, "hello", false, "closed after 5 bytes"},
        ReaderCase{"ChunkSizeUnreadable",
                   ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhe\r\nzz\r\nllo\r\n0\r\n\r\n", true,
                   State::Failed, "he", false, "unreadable chunk size", true},
        ReaderCase{"ChunkSizeEmpty",
                   ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n\r\nllo\r\n0\r\n\r\n", true,
                   State::Failed, "he", false, "unreadable chunk size", true},
        ReaderCase{"ChunkSizeOverflowing",
                   ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n10000000000000003\r\nllo\r\n",
                   true, State::Failed, "he", false, "does not fit", true},
        ReaderCase{
            "ChunkSizeLeadingZeros",
            ok + "Transfer-Encoding: chunked\r\n\r\n000000000000000000005\r\nhello\r\n0\r\n\r\n",
            false, State::Done, "hello", true},
        ReaderCase{"ChunkLongerThanItsSize",
                   ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n", true,
                   State::Failed, "he", false, "longer than its size", true},
        ReaderCase{"GzipThenChunked",
                   ok + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true,
                   State::Failed, "", false, "transfer-coded as gzip, chunked", true},
        ReaderCase{"TwoChunkedCodings",
                   ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                   true, State::Failed, "", false, "transfer-coded as chunked, chunked", true},
        ReaderCase{"CloseDelimited", ok + "\r\nhello", true, State::Done, "hello", false},
        ReaderCase{"NoContent", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false,
                   State::Done, "", true},
        ReaderCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", false, State::Done, "",
                   true},
        ReaderCase{"InterimFirst",
                   "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nhi", false,
                   State::Done, "hi", true},
        ReaderCase{"FoldedHeader", ok + "Content-Length: 5\r\n  more\r\n\r\nhello", true,
                   State::Failed, "", false, "folded", true},
        ReaderCase{"NotHttp", "ICY 200 OK\r\n\r\nhello", true, State::Failed, "", false,
                   "not an HTTP/1.1 status line"},
        ReaderCase{"HeadTooLarge", ok + "X: " + std::string(70000, 'a') + "\r\n\r\n", true,
                   State::Failed, "", false, "a line of more than"},
        ReaderCase{"NoAnswer", "", true, State::Failed, "", false, "before a whole head"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST(ReaderReuse, OnlyAnAnswerEndedByItsFramingLeavesTheConnectionUsable)
{
    const struct {
        std::string answer;
        bool reusable;
    } rows[] = {
        {ok + "Content-Length: 2\r\n\r\nhi", true},
        {ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true},
        {ok + "Connection: close\r\nContent-Length: 2\r\n\r\nhi", false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", false},
        {ok + "Content-Length: 5\r\n\r\nhi", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        HttpResponseReader reader;
        QByteArray input = QByteArray::fromStdString(row.answer);
        QByteArray body;
        reader.read(input, body);
        EXPECT_EQ(reader.reusable(), row.reusable);
    }
}

} // namespace
