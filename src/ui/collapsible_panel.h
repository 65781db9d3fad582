#pragma once

// TShrinkPanel: a panel of the parameter pages with a header button that expands and
// collapses it. The header carries an alert mark (the region the panel colours or lights
// is in the picture) and, on lockable panels, a lock button: a locked panel keeps its
// settings when a preset, a memory spot or a colour scheme is applied. Disabling the
// panel greys all of it.

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kel {

class TShrinkPanel : public QWidget {
    Q_OBJECT

  public:
    explicit TShrinkPanel(const QString& caption, QWidget* parent = nullptr);

    // The widget that holds the panel's controls.
    QWidget* content() const { return m_content; }

    bool expanded() const { return m_expanded; }
    void setExpanded(bool on); // from code: no userExpand()

    bool alert() const { return m_alert; }
    void setAlert(bool on);

    // Gives the panel a lock button with this hint.
    void setLockHint(const QString& hint);
    bool lockable() const { return m_lock != nullptr; }
    bool locked() const;
    void setLocked(bool on);

    QToolButton* headerButton() const { return m_header; }
    QToolButton* lockButton() const { return m_lock; }
    QLabel* alertMark() const { return m_alertMark; }

  Q_SIGNALS:
    void userExpand(); // the user expanded the panel
    void lockChanged(bool locked);

  private:
    void showState();

    QToolButton* m_header = nullptr;
    QToolButton* m_lock = nullptr;
    QLabel* m_alertMark = nullptr;
    QWidget* m_content = nullptr;
    bool m_expanded = true;
    bool m_alert = false;
};

} // namespace kel
