#pragma once

// The two parameter windows on scripted ports, created once for a fuzz run,
// with a console that only records that it took the line back.
#include "alarm/alarmset.h"
#include "control/controlset.h"
#include "filechooser/filehandback.h"
#include "fuzz/fuzzsupport.h"
#include "link/modulestate.h"
#include "tests/support/fakeserialport.h"
#include "tests/support/scripteddialogs.h"

#include <QComboBox>
#include <QLineEdit>

namespace qrx::fuzz {

class StubConsole final : public ConsoleLine {
public:
    QString portName() const override { return QStringLiteral("COM1"); }
    QString portSettings() const override { return QStringLiteral("9600,N,8,1"); }
    void takeLineBack() override { ++takenBack; }
    int takenBack = 0;
};

struct ParameterHarness {
    LinkState link;
    ModuleState module;
    FileHandBack handBack;
    ControlRecords controlRecords{};
    AlarmRecords alarmRecords{};
    StubConsole console;
    test::ScriptedDialogs dialogs;
    test::FakeSerialPort controlPort;
    test::FakeSerialPort alarmPort;
    ControlSet control{link, controlPort, console, dialogs, controlRecords, handBack, [] {}};
    AlarmSet alarm{link, alarmPort, console, dialogs, module, alarmRecords, handBack, [] {}};

    ParameterHarness() {
        link.AddressTable[0] = 1;
        control.Timer1.stop();
        alarm.Timer1.stop();
    }

    // Everything a reply or a restored file could change, as text.
    QStringList controlSnapshot() const {
        QStringList s{control.fileText()};
        for (const ControlRecord& r : controlRecords) {
            QString words;
            for (qint16 w : r.words())
                words += QString::number(w) + QLatin1Char(' ');
            for (quint8 b : r.WireImage)
                words += QString::number(b) + QLatin1Char(' ');
            s << words;
        }
        return s;
    }
    QStringList alarmSnapshot() const {
        QStringList s{formatAlarmFile(alarm.fileContent()),
                      alarm.Text6->text(),
                      alarm.Text8->text(),
                      alarm.PReqOut->currentText(),
                      alarm.StartCon->currentText(),
                      alarm.ModAddr->currentText()};
        for (const AlarmRecord& r : alarmRecords) {
            QString values = QStringLiteral("%1 %2 %3 ").arg(r.Value1).arg(r.Value2).arg(r.Value3);
            for (quint8 b : r.WireImage)
                values += QString::number(b) + QLatin1Char(' ');
            s << values;
        }
        return s;
    }
    // The status box of a window (Text2).
    static QString status(const QWidget& window) {
        return window.findChild<QLineEdit*>(QStringLiteral("Text2"))->text();
    }
};

inline ParameterHarness& parameterHarness() {
    ensureApplication();
    static ParameterHarness h;
    return h;
}

} // namespace qrx::fuzz
