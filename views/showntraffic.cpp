/*
 * Passes rows through unchanged, from the log or from the filter as follow() chooses, and colours
 * error rows.
 */
#include "views/showntraffic.h"

namespace qrx {

ShownTraffic::ShownTraffic(TrafficLog& log, TrafficFilter& filter, QObject* parent)
    : QIdentityProxyModel(parent), m_log(log), m_filter(filter) {
    follow();
}

void ShownTraffic::follow() {
    if (m_filter.filtering()) {
        // The filter is given the log only while it filters and loses it when filtering stops, so
        // its mapping is not kept up while unused.
        if (m_filter.sourceModel() != &m_log)
            m_filter.setSourceModel(&m_log);
        if (sourceModel() != &m_filter)
            setSourceModel(&m_filter);
    } else if (sourceModel() != &m_log) {
        setSourceModel(&m_log);
        m_filter.setSourceModel(nullptr);
    }
}

QVariant ShownTraffic::data(const QModelIndex& index, int role) const {
    if (role == Qt::ForegroundRole && index.isValid()) {
        // The shown row is mapped back to the log's row, since under a filter the two differ. A
        // row outside the log keeps the default colour.
        const int r = logRow(index.row());
        if (r >= 0 && r < m_log.rowCount() && m_log.row(r).error)
            return errorColour();
    }
    return QIdentityProxyModel::data(index, role);
}

} // namespace qrx
