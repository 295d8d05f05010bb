#pragma once

// Shared pieces of the fuzz targets: the one offscreen application object,
// the property check that stops the run, and the framing helpers that let the
// fuzzer's bytes reach the decoders behind the check codes.
#include "link/framecodec.h"
#include "tests/support/frames.h"

#include <QApplication>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qrx::fuzz {

// The widgets need an application object; one for the whole run, offscreen
// unless the environment chooses a platform.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "qrx-fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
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

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

using qrx::test::asciiFrame;
using qrx::test::withCrc;

} // namespace qrx::fuzz
