// The read-only value box: a number or a frame in hexadecimal that it lays
// out from the font's figures is drawn exactly where and as the text engine
// draws it, on a screen of one device pixel a pixel and
// (tst_valuebox_scaled) of two.
#include "views/valuebox.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace qrx;

namespace {

// Two value boxes of one size, one above the other.
struct TwoBoxes {
    QWidget window;
    ValueBox* first = new ValueBox(&window);
    ValueBox* second = new ValueBox(&window);

    explicit TwoBoxes(Qt::Alignment alignment) {
        for (ValueBox* b : {first, second})
            b->setAlignment(alignment);
        first->setGeometry(10, 10, 120, first->sizeHint().height());
        second->setGeometry(10, 50, 120, first->sizeHint().height());
        window.resize(140, 90);
    }
    static QImage shown(QWidget* w) {
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

} // namespace

class ValueBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aNumberIsDrawnAsTheTextEngineDrawsIt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        const int centre = int(Qt::AlignHCenter | Qt::AlignVCenter);
        QTest::newRow("reading") << QStringLiteral("253") << right;
        QTest::newRow("negative") << QStringLiteral("-1271") << right;
        QTest::newRow("every figure") << QStringLiteral("1234567890") << left;
        QTest::newRow("ones and spaces") << QStringLiteral("1111 11 -1") << centre;
        QTest::newRow("count") << QStringLiteral("2147483647") << right;
        QTest::newRow("wider than the box") << QStringLiteral("12345678901234567890123") << left;
        // Frames in hexadecimal: letters that DejaVu Sans kerns (FA, AC, DA).
        QTest::newRow("request") << QStringLiteral("01030000000885CE") << left;
        QTest::newRow("kerned pairs") << QStringLiteral("FAFA0CACDADF") << right;
        QTest::newRow("reply") << QStringLiteral("010310000100020003000400050006000700FFF1DA4C")
                               << left;
    }
    void aNumberIsDrawnAsTheTextEngineDrawsIt() {
        // A word joiner draws nothing and takes no room, and it is no
        // figure: the second box has the text engine shape the same number.
        QFETCH(QString, text);
        QFETCH(int, alignment);
        TwoBoxes boxes{Qt::Alignment(alignment)};
        boxes.first->setText(text);
        boxes.second->setText(QChar(0x2060) + text);
        boxes.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&boxes.window));
        QCOMPARE(TwoBoxes::shown(boxes.first), TwoBoxes::shown(boxes.second));
    }
};

QTEST_MAIN(ValueBoxTest)
#include "tst_valuebox.moc"
