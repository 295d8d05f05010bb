/*
 * Turns requests and replies into one-line readable descriptions, and renders raw frame bytes as
 * spaced hex or, for ASCII, as characters with the control bytes marked. describeRequest and
 * describeReply decode the fields of the functions they know, and otherwise fall back to the
 * function head plus the remaining bytes in spaced hex. describeReply takes the start address and
 * the coil count from the request it answers. The unnamed helpers format hex, coil values, signed
 * words, address spans and byte-count mismatches.
 */
#include "protocol/trafficdescription.h"

#include "protocol/exceptions.h"
#include "protocol/words.h"

#include <QStringList>

namespace qrx {

namespace {

QChar hexDigit(int v) {
    // Only the low four bits count, so callers may pass the whole byte.
    return QLatin1Char("0123456789ABCDEF"[v & 0x0F]);
}

QString spacedHex(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    // Three characters per byte, less the last blank: three bytes give "01 03 0A", 8 characters.
    QString text(3 * bytes.size() - 1, QLatin1Char(' '));
    QChar* out = text.data();
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const quint8 b = quint8(bytes[k]);
        out[3 * k] = hexDigit(b >> 4);
        // hexDigit masks the value itself, so b needs no & 0x0F here.
        out[3 * k + 1] = hexDigit(b);
    }
    return text;
}

// "读保持寄存器（03）"; "功能码 2B" for a function without a name.
QString functionHead(quint8 function) {
    const QString name = functionName(function);
    // The name of an unnamed function already carries its code, so the code is not added again.
    if (name.startsWith(QStringLiteral("功能码")))
        return name;
    return name + QStringLiteral("（") + hexByte(function) + QStringLiteral("）");
}

// A coil value as written: FF00 on, 0000 off, anything else is no state.
QString coilValue(quint16 value) {
    // High byte first: 0xFF00 gives "FF00".
    const QString v = hexByte(quint8(value >> 8)) + hexByte(quint8(value));
    if (value == 0xFF00)
        return v + QStringLiteral("（开）");
    if (value == 0x0000)
        return v + QStringLiteral("（关）");
    return v + QStringLiteral("（无效）");
}

// Register values as signed words, blank between them.
QString signedWords(const QByteArray& data, qsizetype count) {
    QStringList values;
    values.reserve(count);
    for (qsizetype k = 0; k < count; ++k)
        values << QString::number(words::signedAt(data, 2 * k));
    return values.join(QLatin1Char(' '));
}

// " 18" or " 18–27" when the start is known, else nothing.
QString span(int start, qsizetype count) {
    if (start < 0)
        return {};
    if (count <= 1)
        return QStringLiteral(" %1").arg(start);
    // A start of 18 with 10 values gives " 18–27".
    return QStringLiteral(" %1–%2").arg(start).arg(start + count - 1);
}

// Text where the bytes are printable characters, hex pairs where they are not.
QString charactersAndHex(const QByteArray& data) {
    QStringList parts;
    QString run;
    for (char c : data) {
        const quint8 b = quint8(c);
        // Printable bytes 0x20..0x7E gather into runs; any other byte ends the run and shows as a
        // hex pair.
        if (b >= 0x20 && b < 0x7F) {
            run += QLatin1Char(c);
            continue;
        }
        if (!run.isEmpty())
            parts << std::exchange(run, {});
        parts << hexByte(b);
    }
    if (!run.isEmpty())
        parts << run;
    return parts.join(QLatin1Char(' '));
}

QString byteCountNote(quint8 said, qsizetype carried) {
    if (said == carried)
        return {};
    return QStringLiteral("（字节数 %1，实有 %2）").arg(said).arg(carried);
}

} // namespace

QString functionName(quint8 function) {
    switch (function) {
    case 0x01:
        return QStringLiteral("读线圈");
    case 0x02:
        return QStringLiteral("读离散输入");
    case 0x03:
        return QStringLiteral("读保持寄存器");
    case 0x04:
        return QStringLiteral("读输入寄存器");
    case 0x05:
        return QStringLiteral("写单个线圈");
    case 0x06:
        return QStringLiteral("写单个寄存器");
    case 0x0F:
        return QStringLiteral("写多个线圈");
    case 0x10:
        return QStringLiteral("写多个寄存器");
    case 0x11:
        return QStringLiteral("报告从站标识");
    default:
        return QStringLiteral("功能码 ") + hexByte(function);
    }
}

QString describeRequest(const Request& request) {
    const quint8 fc = request.function();
    const QByteArray& pdu = request.pdu;
    const QString head = functionHead(fc);
    // Function, start and count (or value) make 5 bytes; a shorter pdu falls through to the
    // raw-data text.
    const bool fields = pdu.size() >= 5;
    const quint16 first = words::at(pdu, 1);
    const quint16 second = words::at(pdu, 3);
    switch (fc) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0F:
        if (fields)
            return head + QStringLiteral("：起始 %1，数量 %2").arg(first).arg(second);
        break;
    case 0x05:
        if (fields)
            return head + QStringLiteral("：地址 %1，值 %2").arg(first).arg(coilValue(second));
        break;
    case 0x06:
        if (fields)
            return head + QStringLiteral("：地址 %1，值 %2").arg(first).arg(qint16(second));
        break;
    case 0x10:
        if (fields) {
            // The values follow the function, start, count and byte count, at pdu byte 6; an odd
            // trailing byte is left out.
            const QByteArray values = pdu.mid(6);
            return head + QStringLiteral("：起始 %1，数量 %2，值 %3")
                              .arg(first)
                              .arg(second)
                              .arg(signedWords(values, values.size() / 2));
        }
        break;
    case 0x11:
        // Function 17 shows as a plain head only when it carries no data; anything else is shown
        // raw.
        if (pdu.size() == 1)
            return head;
        break;
    default:
        break;
    }
    if (pdu.size() <= 1)
        return head;
    return head + QStringLiteral("：数据 ") + spacedHex(pdu.mid(1));
}

QString describeReply(const Reply& reply) {
    if (!reply.good)
        return QStringLiteral("校验错误，未解读");
    const QByteArray& m = reply.message;
    if (m.size() < 2)
        return QStringLiteral("应答过短");
    const quint8 fc = reply.function();
    if (fc & 0x80) {
        // An exception reply is exactly address, function and code.
        if (m.size() == 3)
            return refusalText(reply.byte(2));
        return QStringLiteral("异常应答（%1），长度不符").arg(hexByte(fc));
    }
    const Request& request = reply.request;
    // The start is known only when the request has the same function and its start and count
    // fields; otherwise span prints nothing.
    const bool answersRequest = request.function() == fc && request.pdu.size() >= 5;
    const int start = answersRequest ? words::at(request.pdu, 1) : -1;
    const quint8 byteCount = reply.byte(2);
    const QByteArray data = m.mid(3);
    switch (fc) {
    case 0x01:
    case 0x02: {
        if (m.size() < 3)
            break;
        // The request's count hides the padding bits of the last byte; without a request, every
        // received bit is shown.
        const qsizetype asked = answersRequest ? words::at(request.pdu, 3) : data.size() * 8;
        // qMin keeps a count larger than the received bits from reading past the data.
        const qsizetype n = qMin(asked, data.size() * 8);
        QString bits;
        for (qsizetype k = 0; k < n; ++k) {
            if (k)
                bits += QLatin1Char(' ');
            // Bits go low bit first within each byte: bit 9 is bit 1 of byte 1.
            bits += (quint8(data[k / 8]) >> (k % 8)) & 1 ? QLatin1Char('1') : QLatin1Char('0');
        }
        const QString label = fc == 0x01 ? QStringLiteral("线圈") : QStringLiteral("离散输入");
        return label + span(start, n) + QStringLiteral("：") +
               (n ? bits : QStringLiteral("无数据")) + byteCountNote(byteCount, data.size());
    }
    case 0x03:
    case 0x04: {
        if (m.size() < 3)
            break;
        // A trailing odd byte is not shown as a word, but it still counts in the byte-count note.
        const qsizetype n = data.size() / 2;
        const QString label =
            fc == 0x03 ? QStringLiteral("保持寄存器") : QStringLiteral("输入寄存器");
        return label + span(start, n) + QStringLiteral("：") +
               (n ? signedWords(data, n) : QStringLiteral("无数据")) +
               byteCountNote(byteCount, data.size());
    }
    case 0x05:
        // Echoes of functions 5 and 6 carry the address at byte 2 and the value at byte 4.
        if (m.size() >= 6)
            return QStringLiteral("已写线圈 %1：%2")
                .arg(words::at(m, 2))
                .arg(coilValue(words::at(m, 4)));
        break;
    case 0x06:
        if (m.size() >= 6)
            return QStringLiteral("已写寄存器 %1：%2")
                .arg(words::at(m, 2))
                .arg(words::signedAt(m, 4));
        break;
    case 0x0F:
        if (m.size() >= 6)
            return QStringLiteral("已写线圈 %1 起 %2 个").arg(words::at(m, 2)).arg(words::at(m, 4));
        break;
    case 0x10:
        if (m.size() >= 6)
            return QStringLiteral("已写寄存器 %1 起 %2 个")
                .arg(words::at(m, 2))
                .arg(words::at(m, 4));
        break;
    case 0x11:
        if (m.size() >= 3)
            return QStringLiteral("从站标识：") + charactersAndHex(data) +
                   byteCountNote(byteCount, data.size());
        break;
    default:
        break;
    }
    // Unknown or too-short replies show the function head and, if there are any, the bytes after
    // the function in hex.
    if (m.size() == 2)
        return functionHead(fc);
    return functionHead(fc) + QStringLiteral("：数据 ") + spacedHex(m.mid(2));
}

QString checkName(Framing framing) {
    switch (framing) {
    case Framing::Rtu:
        return QStringLiteral("CRC");
    case Framing::Ascii:
        return QStringLiteral("LRC");
    case Framing::Tcp:
        return QStringLiteral("MBAP");
    }
    return {};
}

QString trafficBytesText(Framing framing, const QByteArray& bytes) {
    // RTU and TCP frames show as spaced hex pairs.
    if (framing != Framing::Ascii)
        return spacedHex(bytes);
    QString text;
    text.reserve(bytes.size() + 8);
    for (char c : bytes) {
        const quint8 b = quint8(c);
        // CR and LF get names and other non-printing bytes show as hex in angle brackets, so an
        // ASCII frame ends in <CR><LF>.
        if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(c);
        else if (b == '\r')
            text += QStringLiteral("<CR>");
        else if (b == '\n')
            text += QStringLiteral("<LF>");
        else
            text += QLatin1Char('<') + hexByte(b) + QLatin1Char('>');
    }
    return text;
}

} // namespace qrx
