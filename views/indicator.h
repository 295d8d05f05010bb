#pragma once

#include <QWidget>

namespace qrx {

// A filled circle whose colour shows a digital input's state.
class Indicator final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int paletteIndex READ paletteIndex)
public:
    explicit Indicator(QWidget* parent = nullptr);
    void setPaletteIndex(int index);
    int paletteIndex() const { return m_index; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_index = 7;
};

} // namespace qrx
