#pragma once

#include "model/trafficlog.h"

#include <QColor>
#include <QIdentityProxyModel>

namespace qrx {

// The rows as the traffic monitor's table shows them, rows that went wrong
// in dark red: the log itself while every row is shown, the filter's rows
// while a filter is on. A filter keeps a mapping of every row of the log and
// redoes it as rows join and go (two megabytes and a third of a millisecond
// a batch with 100 000 rows); it is set on the log only while it filters.
class ShownTraffic final : public QIdentityProxyModel {
    Q_OBJECT
public:
    // The colour of a row that went wrong.
    static QColor errorColour() { return QColor(160, 0, 0); }

    ShownTraffic(TrafficLog& log, TrafficFilter& filter, QObject* parent);

    TrafficLog& log() const { return m_log; }
    // Shows the log, or the filter on it, as the filter's settings ask.
    void follow();
    // The log's row under a row shown.
    int logRow(int row) const { return sourceModel() == &m_filter ? m_filter.logRow(row) : row; }

    QVariant data(const QModelIndex& index, int role) const override;

private:
    TrafficLog& m_log;
    TrafficFilter& m_filter;
};

} // namespace qrx
