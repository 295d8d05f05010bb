#pragma once

#include <QByteArray>
#include <QtGlobal>

// 16-bit register words on the wire: high byte first, a negative value v sent
// as v + 65536 and read back as signed. The one place that packs and unpacks
// them.
namespace qrx::words {

inline quint16 make(quint8 high, quint8 low) {
    return quint16(high << 8 | low);
}
inline qint16 makeSigned(quint8 high, quint8 low) {
    return qint16(make(high, low));
}

// The word at byte offset `at` of `bytes`; bytes beyond the end read as 0.
inline quint16 at(const QByteArray& bytes, qsizetype at) {
    auto byte = [&](qsizetype k) {
        return k >= 0 && k < bytes.size() ? quint8(bytes[k]) : quint8(0);
    };
    return make(byte(at), byte(at + 1));
}
inline qint16 signedAt(const QByteArray& bytes, qsizetype at) {
    return qint16(words::at(bytes, at));
}

// Appends a value as one word: its low 16 bits, so -1 goes out as FF FF.
inline void append(QByteArray& bytes, qint64 value) {
    const quint16 w = quint16(value & 0xFFFF);
    bytes.append(char(w >> 8));
    bytes.append(char(w & 0xFF));
}

} // namespace qrx::words
