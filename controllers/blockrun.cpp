/*
 * Runs one job over one or more modules: compare, write all, or batch. A module may first be
 * identified (batch only); then all of its blocks are read and compared with the desired image.
 * Each block that differs is written and read back, and every outcome is recorded in that module's
 * report. A single-shot pace timer drives the steps. Each reply, refusal or timeout handler
 * records what happened and calls next(), and step() sends the following request once the gap has
 * passed. Only one request is awaited at a time, and the master's reply timeout is replaced for
 * the run and restored when it finishes.
 */
#include "controllers/blockrun.h"

#include "protocol/consolereplies.h"
#include "protocol/consolerequests.h"
#include "protocol/exceptions.h"
#include "transport/master.h"

namespace qrx {

using Outcome = ModuleReport::Outcome;

BlockRun::BlockRun(const BlockKind& kind, Master& master, Send send, QObject* parent)
    : QObject(parent), m_kind(kind), m_master(master), m_send(std::move(send)) {
    // The pace timer follows the master's time source, so both run on the same clock.
    m_pace.setTimeSource(master.timeSource());
    m_pace.setSingleShot(true);
    m_pace.setPrecision(Timer::Precision::Precise);
    connect(&m_pace, &Timer::timeout, this, &BlockRun::step);
    connect(&m_master, &Master::replied, this, &BlockRun::onReplied);
    connect(&m_master, &Master::refused, this, &BlockRun::onRefused);
    // Only the request is needed from a timeout; the count that comes with the signal is dropped.
    connect(&m_master, &Master::timedOut, this,
            [this](const Request& request, qsizetype) { onTimedOut(request); });
}

void BlockRun::setTiming(int replyTimeoutMs, int gapMs) {
    // The reply timeout is at least 1 ms and the gap at least 0. The timeout only takes effect at
    // the next start(), while the gap applies from the next step on.
    m_replyTimeout = qMax(1, replyTimeoutMs);
    m_gap = qMax(0, gapMs);
}

// ---- The run ---------------------------------------------------------------

void BlockRun::start(Job job, const QList<RunTarget>& targets, const BlockImage& desired) {
    // A call while a run is going, or with no targets, is ignored. Jobs other than Batch use only
    // the first target.
    if (m_running || targets.isEmpty())
        return;
    m_job = job;
    m_targets = job == Job::Batch ? targets : targets.mid(0, 1);
    m_desired = desired;
    m_reports.clear();
    for (const RunTarget& t : m_targets) {
        ModuleReport r;
        r.target = t;
        // Each report starts with one empty entry per block; an entry is filled only when that
        // block is read successfully.
        r.module = BlockImage(m_kind.blockCount());
        m_reports << r;
    }
    m_running = true;
    m_stop = false;
    m_index = 0;
    m_awaiting.reset();
    // The windows wait for no reply of their own; a run does, so that a
    // module that does not answer cannot hold up the others.
    m_savedTimeout = m_master.timeout();
    m_master.setTimeout(m_replyTimeout);
    Q_EMIT started();
    beginModule();
    next();
}

// Only sets a flag; step() acts on it at the next tick.
void BlockRun::stop() {
    if (m_running)
        m_stop = true;
}

void BlockRun::beginModule() {
    // A batch module starts with identification, and its read queue is filled only once the model
    // fits.
    m_phase = m_job == Job::Batch ? Phase::Identify : Phase::Read;
    m_queue.clear();
    if (m_phase == Phase::Read)
        for (int b = 0; b < m_kind.blockCount(); ++b)
            m_queue << b;
    m_echoNote.clear();
}

// The next request is sent from step() after the gap, never from inside the handler that called
// this.
void BlockRun::next() {
    if (!m_running)
        return;
    report();
    m_pace.start(m_gap);
}

void BlockRun::step() {
    m_pace.stop();
    // While a request is awaited, a stray tick sends nothing.
    if (!m_running || m_awaiting)
        return;
    // A write already sent is read back before a stop takes effect.
    if (m_stop && m_phase != Phase::Verify) {
        stopHere();
        return;
    }
    const RunTarget& target = m_targets[m_index];
    switch (m_phase) {
    case Phase::Identify:
        exchange(getDeviceID(target.address));
        return;
    case Phase::Read:
        if (m_queue.isEmpty()) {
            afterRead();
            return;
        }
        // The block stays at the front of the queue while it is being read. The reply handlers
        // remove it, so progress still counts it as pending until it is answered.
        m_block = m_queue.front();
        exchange(m_kind.readRequest(target.address, m_block));
        return;
    case Phase::Write:
        if (m_queue.isEmpty()) {
            endModule(Outcome::Done);
            return;
        }
        m_block = m_queue.takeFirst();
        m_echoNote.clear();
        // Only blocks in differing reach the queue, and each of those has a desired entry, so the
        // optional is set here.
        exchange(m_kind.writeRequest(target.address, m_block, *m_desired.value(m_block)));
        return;
    case Phase::Verify:
        exchange(m_kind.readRequest(target.address, m_block));
        return;
    }
}

void BlockRun::exchange(const Request& request) {
    Request r = request;
    r.status.clear(); // the run says itself what it is doing
    // The request is stored before it is sent, so awaiting() can match the reply to it. A send
    // that fails ends the whole run.
    m_awaiting = r;
    report();
    if (!m_send(r, m_targets[m_index].ascii) && m_running)
        abort(QStringLiteral("请求未能发送"));
}

void BlockRun::afterRead() {
    ModuleReport& r = current();
    if (m_job == Job::Compare) {
        endModule(Outcome::Done);
        return;
    }
    r.differing.clear();
    // Blocks that failed to read, or that the desired image lacks, are never counted as differing
    // and so are never written.
    for (int b = 0; b < m_kind.blockCount(); ++b)
        if (r.module[b] && m_desired.value(b) && *r.module[b] != *m_desired.value(b))
            r.differing << b;
    if (r.differing.isEmpty()) {
        endModule(Outcome::Done);
        return;
    }
    // Only a WriteAll job with a confirm callback asks the user. A batch writes without asking.
    if (m_job == Job::WriteAll && m_confirm) {
        const bool yes = m_confirm(r.differing);
        if (!m_running) // the line went away while the question was open
            return;
        if (!yes) {
            endModule(Outcome::Cancelled, QStringLiteral("未写入（已取消）"));
            return;
        }
    }
    m_phase = Phase::Write;
    m_queue = r.differing;
    next();
}

void BlockRun::endModule(Outcome outcome, const QString& note) {
    ModuleReport& r = current();
    r.outcome = outcome;
    if (!note.isEmpty())
        r.note = note;
    m_queue.clear();
    // Moving past the last target finishes the run; otherwise the next module starts from
    // identification or reading.
    if (++m_index >= m_targets.size()) {
        finish();
        return;
    }
    beginModule();
    // A late reply of a module that did not answer cannot pass for the next
    // one's: the master takes only the answer of the module asked.
    next();
}

void BlockRun::stopHere() {
    // The module in hand says how far it got; the ones after it were not begun.
    ModuleReport& r = current();
    switch (m_phase) {
    case Phase::Identify:
        r.outcome = Outcome::Stopped;
        r.note = QStringLiteral("已停止，未处理");
        break;
    case Phase::Read:
        r.outcome = Outcome::Stopped;
        r.note = m_job == Job::Compare ? QStringLiteral("已停止，未读完")
                                       : QStringLiteral("已停止，未写入");
        break;
    case Phase::Write:
    case Phase::Verify:
        // In the Write phase an empty queue means every differing block has already been written
        // and read back.
        if (m_queue.isEmpty()) {
            r.outcome = Outcome::Done;
        } else {
            r.outcome = Outcome::Stopped;
            r.note = QStringLiteral("已停止，未写入：%1").arg(blockNames(m_kind, m_queue));
        }
        break;
    }
    for (int i = m_index + 1; i < m_reports.size(); ++i) {
        m_reports[i].outcome = Outcome::Stopped;
        m_reports[i].note = QStringLiteral("已停止，未处理");
    }
    finish();
}

void BlockRun::abort(const QString& why) {
    if (!m_running)
        return;
    ModuleReport& r = current();
    // A write that was sent but never read back is recorded as unverified.
    if (m_awaiting && (m_phase == Phase::Write || m_phase == Phase::Verify))
        r.failures << QStringLiteral("%1：写入已发送，未核对").arg(m_kind.blockName(m_block));
    r.outcome = Outcome::Abandoned;
    r.note = why;
    for (int i = m_index + 1; i < m_reports.size(); ++i) {
        m_reports[i].outcome = Outcome::Abandoned;
        m_reports[i].note = why + QStringLiteral("，未处理");
    }
    finish();
}

void BlockRun::finish() {
    m_running = false;
    m_stop = false;
    m_pace.stop();
    m_awaiting.reset();
    m_queue.clear();
    m_master.stopTimeout();
    m_master.setTimeout(m_savedTimeout);
    // endModule may have pushed the index one past the last report. Clamping it keeps current()
    // and report() inside the list.
    m_index = qMin(m_index, int(m_reports.size()) - 1);
    const int total = int(m_reports.size()) * 2 * m_kind.blockCount();
    Q_EMIT progressed(total, total, QString());
    Q_EMIT finished();
}

void BlockRun::report() {
    // Each module counts as two passes over its blocks: reading, then
    // writing and reading back what differs.
    const int blocks = m_kind.blockCount();
    const int total = int(m_targets.size()) * 2 * blocks;
    // Each earlier module counts as two full passes. With 9 blocks and 3 differing, the first
    // block's read-back (queue 2, left 3) adds 9 + 9·0/3 = 9. After it, with left 2, the count is
    // 9 + 9·1/3 = 12. qMax avoids dividing by zero when nothing differs.
    int done = m_index * 2 * blocks;
    const ModuleReport& r = m_reports[m_index];
    switch (m_phase) {
    case Phase::Identify:
        break;
    case Phase::Read:
        done += blocks - int(m_queue.size());
        break;
    case Phase::Write:
    case Phase::Verify: {
        const int toWrite = qMax(1, int(r.differing.size()));
        const int left = int(m_queue.size()) + (m_phase == Phase::Verify ? 1 : 0);
        done += blocks + blocks * (toWrite - left) / toWrite;
        break;
    }
    }
    QString what;
    switch (m_phase) {
    case Phase::Identify:
        what = QStringLiteral("识别型号");
        break;
    case Phase::Read:
        // Names the block next in the queue, or the last block read once the queue is empty.
        what = QStringLiteral("读取%1").arg(m_kind.blockName(m_queue.value(0, m_block)));
        break;
    case Phase::Write:
        what = QStringLiteral("写入%1").arg(m_kind.blockName(m_block));
        break;
    case Phase::Verify:
        what = QStringLiteral("回读核对%1").arg(m_kind.blockName(m_block));
        break;
    }
    const QString text = m_job == Job::Batch ? QStringLiteral("模块%1/%2（地址%3）：%4")
                                                   .arg(m_index + 1)
                                                   .arg(m_targets.size())
                                                   .arg(m_targets[m_index].address)
                                                   .arg(what)
                                             : what;
    Q_EMIT progressed(done, total, text);
}

// ---- Replies ---------------------------------------------------------------

bool BlockRun::awaiting(const Request& request) const {
    // Address and PDU must both match, so a late reply to an earlier, different request is
    // ignored.
    return m_running && m_awaiting && request.address == m_awaiting->address &&
           request.pdu == m_awaiting->pdu;
}

// Lists the fields whose texts differ. When no field shows the difference, it falls back to the
// raw register values in decimal.
QString BlockRun::mismatchText(int block, const BlockWords& read) const {
    // The fields that came back otherwise than written, by name.
    const BlockWords wanted = m_desired.value(block).value_or(BlockWords());
    const QStringList want = m_kind.fieldTexts(block, wanted);
    const QStringList got = m_kind.fieldTexts(block, read);
    QStringList parts;
    for (int f = 0; f < m_kind.fieldCount(block); ++f)
        if (want.value(f) != got.value(f))
            parts << QStringLiteral("%1写入%2读回%3")
                         .arg(m_kind.fieldName(block, f), want.value(f), got.value(f));
    if (parts.isEmpty()) // bits that no field shows
        for (int k = 0; k < m_kind.wordCount(); ++k)
            if (wanted.value(k) != read.value(k))
                parts << QStringLiteral("寄存器%1写入%2读回%3")
                             .arg(m_kind.startRegister(block) + k)
                             .arg(wanted.value(k))
                             .arg(read.value(k));
    return QStringLiteral("%1：回读不符（%2）")
        .arg(m_kind.blockName(block), parts.join(QStringLiteral("，")));
}

void BlockRun::onReplied(const Reply& reply) {
    if (!awaiting(reply.request))
        return;
    // The awaited request is cleared before the handling below, so the next step() can send again.
    const Request request = *std::exchange(m_awaiting, std::nullopt);
    ModuleReport& r = current();
    const QString block = m_kind.blockName(m_block);
    switch (m_phase) {
    case Phase::Identify: {
        if (!reply.good) {
            endModule(Outcome::Failed, QStringLiteral("识别回复校验错误，跳过"));
            return;
        }
        const ConsoleReply d = decodeConsoleReply(reply.message, 0, 0);
        const auto* id = std::get_if<decoded::Identification>(&d.value);
        // The identification must decode, must not be a rejection, and must come from the address
        // that was asked.
        if (!id || d.rejected || reply.byte(0) != request.address) {
            endModule(Outcome::Failed, QStringLiteral("识别回复与请求不符，跳过"));
            return;
        }
        r.identification = id->id;
        r.model = deviceModelFor(id->id);
        if (!m_kind.fits(r.model)) {
            const QString model = r.model == 0
                                      ? QStringLiteral("未知型号（%1）").arg(id->id.trimmed())
                                      : QStringLiteral("型号%1").arg(r.model);
            endModule(Outcome::Unfit,
                      QStringLiteral("%1不适用*%2文件（适用%3），跳过")
                          .arg(model, m_kind.fileExtension(), m_kind.fittingModels()));
            return;
        }
        // beginModule puts a batch back in Identify, so the phase and the full read queue are set
        // here.
        beginModule();
        m_phase = Phase::Read;
        for (int b = 0; b < m_kind.blockCount(); ++b)
            m_queue << b;
        break;
    }
    case Phase::Read: {
        // The block leaves the queue whatever the reply. A failed read leaves its image entry
        // empty, and that block is then skipped by the comparison.
        m_queue.removeAll(m_block);
        if (!reply.good) {
            r.failures << QStringLiteral("%1：读取回复校验错误").arg(block);
            break;
        }
        const auto words = m_kind.wordsOfReply(request, reply.message);
        if (!words) {
            r.failures << QStringLiteral("%1：读取回复与请求不符").arg(block);
            break;
        }
        r.module[m_block] = *words;
        Q_EMIT blockRead(m_targets[m_index], m_block, *words);
        break;
    }
    case Phase::Write:
        if (!reply.good)
            m_echoNote = QStringLiteral("写入回复校验错误");
        else if (!BlockKind::isEchoOf(request, reply.message))
            m_echoNote = QStringLiteral("写入回复与请求不符");
        else
            r.written << m_block;
        // Whatever the reply, the block is read back: what the module holds
        // is the answer.
        m_phase = Phase::Verify;
        break;
    case Phase::Verify: {
        m_phase = Phase::Write;
        const QString echo = m_echoNote.isEmpty() ? QString() : QStringLiteral("；") + m_echoNote;
        if (!reply.good) {
            r.failures << QStringLiteral("%1：回读回复校验错误，未核对%2").arg(block, echo);
            break;
        }
        const auto words = m_kind.wordsOfReply(request, reply.message);
        if (!words) {
            r.failures << QStringLiteral("%1：回读回复与请求不符，未核对%2").arg(block, echo);
            break;
        }
        r.module[m_block] = *words;
        Q_EMIT blockRead(m_targets[m_index], m_block, *words);
        // A read-back equal to the desired words counts as both verified and written, even if the
        // write echo looked wrong.
        if (*words == *m_desired.value(m_block)) {
            // Read back as written: written, whatever its reply looked like.
            r.verified << m_block;
            if (!r.written.contains(m_block))
                r.written << m_block;
        } else
            r.failures << mismatchText(m_block, *words) + echo;
        break;
    }
    }
    next();
}

void BlockRun::onRefused(const Request& request, quint8 code) {
    if (!awaiting(request))
        return;
    // The module said no: the exchange is over.
    m_awaiting.reset();
    ModuleReport& r = current();
    const QString block = m_kind.blockName(m_block);
    const QString why = refusalText(code);
    switch (m_phase) {
    case Phase::Identify:
        endModule(Outcome::Failed, QStringLiteral("识别请求被拒绝（%1），跳过").arg(why));
        return;
    case Phase::Read:
        m_queue.removeAll(m_block);
        r.failures << QStringLiteral("%1：读取被拒绝（%2）").arg(block, why);
        break;
    // A refused write is still read back, since the module's registers decide the outcome.
    case Phase::Write:
        m_echoNote = QStringLiteral("写入被拒绝（%1）").arg(why);
        m_phase = Phase::Verify;
        break;
    case Phase::Verify:
        m_phase = Phase::Write;
        r.failures << QStringLiteral("%1：回读被拒绝（%2），未核对").arg(block, why) +
                          (m_echoNote.isEmpty() ? QString() : QStringLiteral("；") + m_echoNote);
        break;
    }
    next();
}

void BlockRun::onTimedOut(const Request& request) {
    if (!awaiting(request))
        return;
    m_awaiting.reset();
    ModuleReport& r = current();
    const QString block = m_kind.blockName(m_block);
    switch (m_phase) {
    case Phase::Identify:
        endModule(Outcome::NoAnswer, QStringLiteral("无应答，跳过"));
        return;
    case Phase::Read:
        r.failures << QStringLiteral("%1：读取无应答").arg(block);
        break;
    case Phase::Write:
        r.failures << QStringLiteral("%1：写入无应答，未核对").arg(block);
        break;
    case Phase::Verify:
        r.failures << QStringLiteral("%1：回读无应答，未核对").arg(block);
        break;
    }
    // Any timeout ends the current module with its remaining blocks skipped; the run goes on with
    // the next target.
    endModule(Outcome::NoAnswer, QStringLiteral("模块不再应答，其余未处理"));
}

// ---- The result table ----------------------------------------------------

QStringList reportHeader() {
    // The columns follow the order of the cells in reportRow.
    return {QStringLiteral("地址"), QStringLiteral("型号"), QStringLiteral("写入通道"),
            QStringLiteral("核对通过"), QStringLiteral("失败")};
}

QStringList reportRow(const BlockKind& kind, const ModuleReport& r) {
    auto names = [&kind](const QList<int>& blocks) {
        return blocks.isEmpty() ? QStringLiteral("无") : blockNumbers(kind, blocks);
    };
    QString model = QStringLiteral("—");
    // A module never identified shows a dash. An unknown model (0) shows only its raw
    // identification.
    if (!r.identification.isEmpty())
        model = r.model != 0 ? QStringLiteral("%1（%2）").arg(r.model).arg(r.identification)
                             : r.identification;
    QStringList failures = r.failures;
    if (!r.note.isEmpty())
        failures << r.note;
    QString failed = failures.join(QStringLiteral("；"));
    // A finished module with no failure text gets a separate text when nothing differed and
    // nothing was written.
    if (failed.isEmpty() && r.outcome == ModuleReport::Outcome::Done)
        failed = r.differing.isEmpty() && r.written.isEmpty() ? QStringLiteral("无（与模块相同）")
                                                              : QStringLiteral("无");
    const QString protocol = r.target.ascii ? QStringLiteral(" ASCII") : QString();
    return {QString::number(r.target.address) + protocol, model, names(r.written),
            names(r.verified), failed};
}

QString reportCsv(const BlockKind& kind, const QList<ModuleReport>& reports) {
    auto line = [](const QStringList& cells) {
        QStringList out;
        for (QString c : cells) {
            // A cell holding a comma, a quote, CR or LF is quoted, with inner quotes doubled: a"b
            // becomes "a""b". Rows end with CRLF.
            if (c.contains(QLatin1Char(',')) || c.contains(QLatin1Char('"')) ||
                c.contains(QLatin1Char('\n')) || c.contains(QLatin1Char('\r')))
                c = QLatin1Char('"') + c.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                    QLatin1Char('"');
            out << c;
        }
        return out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    QString csv = line(reportHeader());
    for (const ModuleReport& r : reports)
        csv += line(reportRow(kind, r));
    return csv;
}

} // namespace qrx
