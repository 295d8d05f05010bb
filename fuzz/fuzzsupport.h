#pragma once

// Shared pieces of the fuzz targets: the one application object, the
// property check that stops the run, and the framing helpers that let the
// fuzzer's bytes reach the decoders behind the check codes.
#include "tests/support/frames.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qrx::fuzz {

// The controllers' timers need an application object; one for the whole run.
// No event loop runs: a timer that is started never fires.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "qrx-fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    static QCoreApplication app(argc, argv);
}

// A property the target checks after each input; a violation aborts, so the
// fuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "property violated: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

// Context for the report of a violation that follows.
inline void note(const QString& text) {
    std::fprintf(stderr, "note: %s\n", qUtf8Printable(text));
}

#define QRX_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::qrx::fuzz::fail(#condition, __FILE__, __LINE__);                                     \
    } while (false)

// The RTU reply length that makes a reply complete with its first byte, as a
// receive threshold of one byte would: any bytes that arrive are one reply.
inline int oneByteReply(bool ascii) {
    return ascii ? 0 : 1; // ASCII: 2 * (0 - 2) + 5 = 1 character
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

using qrx::test::asciiFrame;
using qrx::test::withCrc;

} // namespace qrx::fuzz
