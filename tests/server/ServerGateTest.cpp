// Reading how much of a request has arrived, as the connection gate does before it hands a
// connection to a worker.

#include "server/ConnectionGate.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerGate, ARequestHeadIsCompleteAtItsBlankLine) {
    struct Case {
        const char* bytes;
        bool complete;
        size_t length;
        size_t contentLength;
    };
    const Case cases[] = {
        {"", false, 0, 0},
        {"POST /api/v1/sync.php HTTP/1.1\r\nHost: x\r\n", false, 0, 0},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, 27, 0},
        {"POST / HTTP/1.1\r\ncontent-LENGTH: 12\r\n\r\nabc", true, 39, 12},
        {"POST / HTTP/1.1\r\nContent-Length:  65536 \r\nX: y\r\n\r\n", true, 50, 65536},
        // An absurd length is capped, never wrapped around.
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", true, 60, size_t{1} << 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TRequestHead head;
        ASSERT_EQ(ParseRequestHead(c.bytes, head), c.complete);
        if (!c.complete)
            continue;
        EXPECT_EQ(head.Length, c.length);
        EXPECT_EQ(head.ContentLength, c.contentLength);
    }
}

} // namespace
