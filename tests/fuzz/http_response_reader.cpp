// Answers as a server, a cache or a proxy may send them, to the transfers'
// strict reader: read whole or in pieces of any size it ends the same way
// with the same body, never takes more body than a length announces, and
// proves a body whole only by a length or a last chunk.
#include "app/network/http_response_reader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using ConnectGlobals::HttpResponseReader;

struct Outcome {
    HttpResponseReader::State state;
    QByteArray body;
    bool proven;
    bool ambiguous;
};

Outcome readIn(const QByteArray& answer, int step, bool closes)
{
    HttpResponseReader reader;
    QByteArray input;
    QByteArray body;
    for (int at = 0; at < answer.size(); at += step) {
        input.append(answer.mid(at, step));
        reader.read(input, body);
    }
    if (closes)
        reader.closed();
    if (reader.provenWhole() && reader.framing() == HttpResponseReader::Framing::Length &&
        body.size() != reader.length())
        std::abort();
    if (reader.provenWhole() && reader.framing() == HttpResponseReader::Framing::Close)
        std::abort();
    return {reader.state(), body, reader.provenWhole(), reader.ambiguous()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the piece size and whether the connection closes.
    const int step = (data[0] & 0x3f) + 1;
    const bool closes = (data[0] & 0x40) != 0;
    const QByteArray answer(reinterpret_cast<const char*>(data) + 1, int(size) - 1);
    const Outcome whole = readIn(answer, qMax(1, answer.size()), closes);
    const Outcome pieces = readIn(answer, step, closes);
    if (whole.state != pieces.state || whole.body != pieces.body || whole.proven != pieces.proven ||
        whole.ambiguous != pieces.ambiguous)
        std::abort();
    return 0;
}
