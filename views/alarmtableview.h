#pragma once

#include <QTableView>

namespace qrx {

// A table of the alarm list that follows its newest rows (on top) until the
// user holds it: the pointer over its rows, or the list scrolled away from
// the top. While held nothing moves under the pointer; the window counts what
// came meanwhile. The hold ends when the pointer leaves a list at its top,
// when the user scrolls back to the top with the pointer elsewhere, or with
// jumpToNewest().
class AlarmTableView final : public QTableView {
    Q_OBJECT
public:
    explicit AlarmTableView(QWidget* parent = nullptr);
    bool held() const { return m_over || m_away; }
    // To the top, the hold ended.
    void jumpToNewest();

Q_SIGNALS:
    void heldChanged(bool held);

protected:
    bool viewportEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setOver(bool over);
    void scrolled(int value);
    void tell(bool wasHeld);

    bool m_over = false; // the pointer over the rows
    bool m_away = false; // scrolled down from the top
};

} // namespace qrx
