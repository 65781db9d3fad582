/*
 * Keeps two lists in step: item i of the combo box shows a name and m_values[i] holds its number,
 * so lookups go through the index.
 */
#include "ui/pick_list.h"

#include <QSignalBlocker>

namespace kel {

TPickList::TPickList(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(20);
    // activated() comes from the user only (mouse, keys, the popup); programmatic index
    // changes do not emit it.
    connect(this, &QComboBox::activated, this, [this](int) { Q_EMIT userChange(); });
}

void TPickList::setEntries(const std::vector<std::string>& names, const std::vector<int>& values) {
    // The first addItem() selects entry 0, so without the blocker a refill would announce index
    // changes.
    const QSignalBlocker block(this);
    clear();
    m_values.clear();
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        addItem(QString::fromStdString(names[i]));
        m_values.push_back(values[i]);
    }
}

int TPickList::storedValue() const {
    const int i = currentIndex();
    return i >= 0 && i < static_cast<int>(m_values.size()) ? m_values[static_cast<size_t>(i)] : -1;
}

void TPickList::setStoredValue(int value) {
    int index = -1;
    // With duplicate numbers the last entry wins, because the loop runs on.
    for (size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] == value) index = static_cast<int>(i);
    setCurrentIndex(index);
}

} // namespace kel
