/*
 * Decides for each button's write whether it goes out, and how. writeWay maps the line state to
 * polled, broadcast or refused, and a refusal has already been put in the status. A polled write
 * is confirmed, then pushAll queues its codes and applies the change only if every code fits. A
 * broadcast write applies the change to the module state first, because the requests are built
 * from those values. It then asks, sends one code per broadcastTick and restores the old values if
 * nothing went out.
 */
#include "controllers/consolecontroller.h"

#include "controllers/prompts.h"
#include "model/moduledirectory.h"
#include "model/modulestate.h"
#include "protocol/consolerequests.h"
#include "protocol/numbers.h"

// The console's writes and refreshes, and the rules for when they go: in
// the polling's turn, at once as a confirmed broadcast after Run with
// address 0, or refused in words (polling stopped, a scan, the line lent).

namespace qrx {

namespace {

QString stackFullText() {
    return QStringLiteral("请求队列已满，本次操作未执行");
}

QString stoppedRefusal() {
    return QStringLiteral("已停止：请先运行");
}

QString broadcastQuestion(const QString& what) {
    return QStringLiteral("广播：写到线路上所有模块（地址0）。\n%1\n"
                          "模块对广播不应答，写入结果无法确认。要发送吗？")
        .arg(what);
}

} // namespace

// True only for Ok; a closed prompt counts as a refusal.
bool ConsoleController::confirmWrite() {
    return m_prompts.message(QStringLiteral("准备将系统参数写到模块中吗？"),
                             QStringLiteral("确认窗口"),
                             Prompts::Buttons::OkCancel) == Prompts::Answer::Ok;
}

ConsoleController::WriteWay ConsoleController::writeWay() {
    switch (m_state) {
    case LineState::Polling:
        return WriteWay::Polled;
    case LineState::Idle:
        // Stopped after Run with address 0 is the only stopped state in which writes go out.
        if (m_broadcastChosen)
            return WriteWay::Broadcast;
        setStatus(stoppedRefusal());
        return WriteWay::Refused;
    case LineState::Scanning:
        setStatus(QStringLiteral("正在扫描模块：扫描结束后请先运行，再写入"));
        return WriteWay::Refused;
    case LineState::Broadcasting:
        setStatus(QStringLiteral("正在广播：请等上一次广播发完"));
        return WriteWay::Refused;
    case LineState::Lent:
        // Lent ends the switch so its refusal comes after it.
        break;
    }
    setStatus(QStringLiteral("线路已交给其他窗口：请先返回控制台"));
    return WriteWay::Refused;
}

bool ConsoleController::broadcast(const QList<qint16>& codes, const QString& what) {
    // An empty change is refused before the user is asked.
    if (codes.isEmpty()) {
        setStatus(QStringLiteral("没有要广播的改动，未发送"));
        return false;
    }
    if (m_prompts.message(broadcastQuestion(what), QStringLiteral("确认窗口"),
                          Prompts::Buttons::OkCancel) != Prompts::Answer::Ok) {
        setStatus(QStringLiteral("广播已取消，未发送"));
        return false;
    }
    // The port is reopened with the line and speed chosen now; if that fails, nothing is stored
    // and false is returned.
    master().close();
    if (!configurePort())
        return false;
    m_broadcastCodes = codes;
    m_broadcastSent = 0;
    m_broadcastWhat = what;
    enter(LineState::Broadcasting);
    // The first code goes out here, so a true result means at least one code was sent.
    broadcastTick();
    return m_broadcastSent > 0;
}

void ConsoleController::broadcastTick() {
    if (m_broadcastCodes.isEmpty()) {
        enter(LineState::Idle);
        // Set after entering Idle so the next write again goes as a broadcast.
        m_broadcastChosen = true;
        return;
    }
    // The code is taken off the list before it is sent, so a failed send does not leave it to be
    // sent again.
    issue(m_broadcastCodes.takeFirst());
    // A send that failed stopped everything (and said why).
    if (m_state != LineState::Broadcasting)
        return;
    ++m_broadcastSent;
    // No reply is awaited: none is missing.
    master().stopTimeout();
}

bool ConsoleController::pushAll(const QList<qint16>& codes, const std::function<void()>& take) {
    // All or nothing: with room for 2 and 3 codes, nothing is pushed and `take` does not run.
    if (codes.size() > m_stack.room()) {
        setStatus(stackFullText());
        return false;
    }
    // The change is applied before the codes are queued, so the requests carry the new values.
    if (take)
        take();
    for (qint16 c : codes)
        m_stack.push(c);
    return true;
}

void ConsoleController::writeSystemParameters(const SysEdits& edits) {
    const WriteWay way = writeWay();
    if (way == WriteWay::Refused)
        return;
    // The change is worked out against the module's values as they stand.
    const SysChange change = changeParameter(edits, m_module.values());
    if (!change.error.isEmpty()) {
        setStatus(change.error + QStringLiteral("，系统参数未写入"));
        return;
    }
    if (way == WriteWay::Broadcast) {
        // A soft address write is refused only for broadcasts; a polled write may carry it.
        if (change.addressChanged) {
            setStatus(QStringLiteral("广播不能写软地址：所有模块会得到同一个地址，系统参数未写入"));
            return;
        }
        QList<qint16> codes;
        if (change.adjChanged)
            codes << code::PutSysAdjAD590;
        if (change.baudChanged)
            codes << code::PutSysBaud;
        if (change.sensorChanged)
            codes << code::PutSysSensor;
        // The values go out as the module state holds them; a broadcast
        // cancelled (or not sent) leaves them as they were.
        const ModuleValues before = m_module.values();
        // An empty code list leaves the values untouched, and broadcast then refuses it.
        if (!codes.isEmpty())
            applyChange(change, m_module.edit());
        if (!broadcast(codes, QStringLiteral("写模块参数")))
            m_module.edit() = before;
        return;
    }
    if (!confirmWrite())
        return;
    // GetSys always goes with the writes, even when no field changed.
    QList<qint16> codes{code::GetSys};
    if (change.adjChanged)
        codes << code::PutSysAdjAD590;
    if (change.addressChanged)
        codes << code::PutSysAddress;
    if (change.baudChanged)
        codes << code::PutSysBaud;
    if (change.sensorChanged)
        codes << code::PutSysSensor;
    // `take` runs inside pushAll, before it returns, so capturing `change` by reference holds.
    pushAll(codes, [&] { applyChange(change, m_module.edit()); });
}

void ConsoleController::writeChannelSensors(const std::array<int, 8>& chosen) {
    const WriteWay way = writeWay();
    if (way == WriteWay::Refused)
        return;
    if (way == WriteWay::Broadcast) {
        const ModuleValues before = m_module.values();
        QList<qint16> codes;
        for (int n = 0; n < 8; ++n)
            if (chosen[n] >= 0) {
                m_module.edit().SensorCode[n] = qint16(chosen[n]);
                codes << qint16(code::PutChnlSensor0 + n);
            }
        if (!broadcast(codes, QStringLiteral("设置通道传感器")))
            m_module.edit() = before;
        return;
    }
    if (!confirmWrite())
        return;
    QList<qint16> codes{code::GetChnlSensor};
    for (int n = 0; n < 8; ++n)
        if (chosen[n] >= 0)
            codes << qint16(code::PutChnlSensor0 + n);
    pushAll(codes, [&] {
        for (int n = 0; n < 8; ++n)
            if (chosen[n] >= 0)
                m_module.edit().SensorCode[n] = qint16(chosen[n]);
    });
}

void ConsoleController::refreshChannelSensors() {
    // In broadcast mode no module can answer a read, so refreshing is refused here rather than
    // broadcast.
    if (m_state == LineState::Idle && m_broadcastChosen) {
        setStatus(QStringLiteral("地址0是广播地址，没有模块应答，无从刷新：请先运行一个模块"));
        return;
    }
    if (writeWay() == WriteWay::Refused)
        return;
    // A refresh is not confirmed, and it queues a single read.
    pushAll({code::GetChnlSensor});
}

void ConsoleController::writeCalibration(const std::array<QString, 8>& texts) {
    const WriteWay way = writeWay();
    if (way == WriteWay::Refused)
        return;
    std::array<qint16, 8> values{};
    // Every box must parse before anything is sent; one bad box stops the whole write.
    for (int n = 0; n < 8; ++n) {
        const auto v = parseWhole(texts[n], -32768, 32767);
        if (!v) {
            setStatus(
                QStringLiteral("通道%1的工程校准值必须是-32768到32767之间的整数，工程校准未写入")
                    .arg(n));
            return;
        }
        values[n] = qint16(*v);
    }
    if (way == WriteWay::Broadcast) {
        QList<qint16> codes;
        for (int n = 0; n < 8; ++n)
            if (values[n] != m_calibration[n])
                codes << qint16(code::PutECalb0 + 2 * n);
        const std::array<qint16, 8> before = m_calibration;
        m_calibration = values;
        if (!broadcast(codes, QStringLiteral("工程校准")))
            m_calibration = before;
        return;
    }
    // GetECalbData is queued even when no box differs.
    QList<qint16> codes{code::GetECalbData};
    for (int n = 0; n < 8; ++n)
        if (values[n] != m_calibration[n])
            codes << qint16(code::PutECalb0 + 2 * n);
    pushAll(codes, [&] { m_calibration = values; });
}

void ConsoleController::toggleOutput(int index) {
    // Indexes 0 to 8 are DOut0..8 and 9 is the temperature control output.
    if (index < 0 || index > 9)
        return;
    const WriteWay way = writeWay();
    if (way == WriteWay::Refused)
        return;
    if (way == WriteWay::Broadcast) {
        // The new state comes from the last broadcast state, since no module reports it; that
        // record changes only if the broadcast went out.
        const bool on = !m_broadcastOutputs[size_t(index)];
        m_pendingOutput = index;
        m_pendingOutputOn = on;
        const QString name =
            index < 9 ? QStringLiteral("DOut%1").arg(index) : QStringLiteral("控温");
        if (broadcast({code::PutDO},
                      QStringLiteral("开关输出%1%2")
                          .arg(name, on ? QStringLiteral("接通") : QStringLiteral("断开"))))
            m_broadcastOutputs[size_t(index)] = on;
        return;
    }
    pushAll({code::PutDO}, [&] {
        m_pendingOutput = index;
        // On if the module's last known state of that output is off: DOState 0 gives a switch on.
        m_pendingOutputOn = m_module.values().DOState[index] == 0;
    });
}

void ConsoleController::toggleControl(int index) {
    // Indexes 0 to 8 are EC0..8.
    if (index < 0 || index > 8)
        return;
    const WriteWay way = writeWay();
    if (way == WriteWay::Refused)
        return;
    if (way == WriteWay::Broadcast) {
        const bool on = !m_broadcastControls[size_t(index)];
        m_pendingControl = index;
        m_pendingControlOn = on;
        if (broadcast({code::PutEnCon},
                      QStringLiteral("控温允许EC%1%2")
                          .arg(index)
                          .arg(on ? QStringLiteral("接通") : QStringLiteral("断开"))))
            m_broadcastControls[size_t(index)] = on;
        return;
    }
    pushAll({code::PutEnCon}, [&] {
        m_pendingControl = index;
        // As for outputs: an EnConState of 0 gives an enable.
        m_pendingControlOn = m_module.values().EnConState[index] == 0;
    });
}

} // namespace qrx
