#pragma once

// The two parameter windows on scripted ports, created once for a fuzz run,
// with a console that only records that it took the line back.
#include "alarm/alarmset.h"
#include "control/controlset.h"
#include "filechooser/filehandback.h"
#include "fuzz/fuzzsupport.h"
#include "link/modulestate.h"
#include "tests/support/fakeconsoleline.h"
#include "tests/support/fakeserialport.h"
#include "tests/support/scripteddialogs.h"

#include <QComboBox>
#include <QLineEdit>

namespace qrx::fuzz {

struct ParameterHarness {
    LinkState link;
    ModuleState module;
    FileHandBack handBack;
    ControlRecords controlRecords{};
    AlarmRecords alarmRecords{};
    test::FakeConsoleLine console;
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

    // Everything a reply or a restored file could change: the texts of the
    // window's boxes and lists and the raw bytes of its records.
    struct Snapshot {
        QStringList texts;
        QByteArray records;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    template <typename Records> static QByteArray rawBytes(const Records& records) {
        return QByteArray(reinterpret_cast<const char*>(records.data()),
                          qsizetype(sizeof(records)));
    }
    // Every box but the status, sent, received and counter boxes.
    static QStringList boxTexts(const QWidget& window) {
        static const QStringList frameBoxes{QStringLiteral("Text1"), QStringLiteral("Text2"),
                                            QStringLiteral("Text3"), QStringLiteral("Text4")};
        QStringList texts;
        for (const QLineEdit* box : window.findChildren<QLineEdit*>())
            if (!frameBoxes.contains(box->objectName()))
                texts << box->text();
        for (const QComboBox* list : window.findChildren<QComboBox*>())
            texts << QString::number(list->currentIndex()) << list->currentText();
        return texts;
    }
    Snapshot controlSnapshot() const { return {boxTexts(control), rawBytes(controlRecords)}; }
    Snapshot alarmSnapshot() const { return {boxTexts(alarm), rawBytes(alarmRecords)}; }
    Snapshot snapshotOf(bool alarmWindow) const {
        return alarmWindow ? alarmSnapshot() : controlSnapshot();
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
