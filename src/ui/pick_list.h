#pragma once

// TPickList: a drop-down list of names shown in alphabetical order whose entries stand
// for stored numbers in another order (the pattern lists). The list translates both
// ways: a chosen entry gives its stored number, a stored number selects its entry.
// userChange() fires only when the user picks an entry, never for setStoredValue().

#include <QComboBox>

#include <string>
#include <vector>

namespace kel {

class TPickList : public QComboBox {
    Q_OBJECT

  public:
    explicit TPickList(QWidget* parent = nullptr);

    // The names as shown and the stored number of each (equal lengths).
    void setEntries(const std::vector<std::string>& names, const std::vector<int>& values);
    // The stored number of the shown entry; -1 when none is shown.
    int storedValue() const;
    // Shows the entry of a stored number; a number without an entry shows none.
    void setStoredValue(int value);

  Q_SIGNALS:
    void userChange();

  private:
    std::vector<int> m_values;
};

} // namespace kel
