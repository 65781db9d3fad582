/*
 * Edits its own copy of a gradient through a table of nodes and a few buttons, with a strip above
 * that shows the result. An edit changes m_gradient first, then showNodes() brings the strip and
 * the rows into line with it, and then changed() sends out the whole gradient. A table row is also
 * the node's index, so an edit that reorders or inserts nodes has to select the right row again
 * after the refresh. While showNodes() fills the rows, m_showing keeps their signals from being
 * taken for edits.
 */
#include "ui/gradient_dialog.h"

#include "ui/gradient_strip.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kel {

namespace {

QString Swatch(TColorRec c) {
    return QString("background-color: rgb(%1, %2, %3); border: 1px solid palette(mid);")
        .arg(c.R)
        .arg(c.G)
        .arg(c.B);
}

} // namespace

TGradientDialog::TGradientDialog(const QString& title, const TGradientSrc& gradient,
                                 QWidget* parent)
    : QDialog(parent), m_gradient(gradient) {
    setWindowTitle(title);
    setObjectName("dlgGradient");
    // The window merges the dialog's changes into one undo step.
    setProperty("editRun", true);
    auto* v = new QVBoxLayout(this);
    m_strip = new TGradientStrip(-1, this);
    m_strip->setObjectName("grsEdited");
    // With drops refused, the gradient changes only through the table and the buttons below it.
    m_strip->setAcceptDrops(false);
    m_strip->setMinimumHeight(fontMetrics().height() * 2);
    m_strip->setCursor(Qt::ArrowCursor);
    v->addWidget(m_strip);

    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName("tblNodes");
    m_table->setHorizontalHeaderLabels({"Pos", "Color"});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setMinimumHeight(fontMetrics().height() * 12);
    v->addWidget(m_table, 1);

    auto* tools = new QHBoxLayout;
    auto* add = new QPushButton("Add node", this);
    add->setObjectName("btnAddNode");
    add->setToolTip("Insert a node half way between the selected node and the next");
    connect(add, &QPushButton::clicked, this, &TGradientDialog::addNode);
    m_delete = new QPushButton("Delete node", this);
    m_delete->setObjectName("btnDeleteNode");
    connect(m_delete, &QPushButton::clicked, this, &TGradientDialog::deleteNode);
    auto* rev = new QPushButton("Reverse", this);
    rev->setObjectName("btnReverse");
    rev->setToolTip("Reverse the gradient end for end");
    connect(rev, &QPushButton::clicked, this, &TGradientDialog::reverse);
    tools->addWidget(add);
    tools->addWidget(m_delete);
    tools->addWidget(rev);
    tools->addStretch(1);
    v->addLayout(tools);
    auto* note = new QLabel("Changes show in the picture at once; Cancel takes them back.", this);
    note->setEnabled(false);
    note->setWordWrap(true);
    v->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    // Must come after the strip, the table and the delete button exist, since it uses all three.
    showNodes();
    if (m_gradient.count() > 0) m_table->selectRow(0);
    resize(fontMetrics().horizontalAdvance('x') * 48, sizeHint().height());
}

// Without a valid current row the first node stands in, so the buttons still have a node to work
// from.
int TGradientDialog::selectedNode() const {
    const int r = m_table->currentRow();
    return r >= 0 && r < m_gradient.count() ? r : 0;
}

void TGradientDialog::showNodes() {
    m_showing = true;
    m_strip->setGradient(m_gradient);
    // Read before the row count changes, because removing rows can move the current row. It is
    // selected again at the end if it still exists.
    const int keep = m_table->currentRow();
    // Shrinking the table deletes the widgets of the dropped rows, and new rows start without any.
    // The loop creates only what is absent and refills the rest, so a button whose click led here
    // survives the refresh.
    m_table->setRowCount(m_gradient.count());
    for (int i = 0; i < m_gradient.count(); ++i) {
        const TGradNode& n = m_gradient.node(i);
        auto* pos = qobject_cast<QDoubleSpinBox*>(m_table->cellWidget(i, 0));
        if (!pos) {
            pos = new QDoubleSpinBox(m_table);
            pos->setRange(0, 1);
            pos->setDecimals(3);
            pos->setSingleStep(0.01);
            // Reports a typed position when it is finished, not at each digit, so the row does not
            // jump away during typing.
            pos->setKeyboardTracking(false);
            pos->setFrame(false);
            m_table->setCellWidget(i, 0, pos);
            connect(pos, &QDoubleSpinBox::valueChanged, this, [this, pos](double value) {
                // Filling the box is not an edit. It rounds to three decimals, so without this
                // test a node at 0.12345 would be moved to 0.123 merely by being shown.
                if (m_showing) return;
                for (int row = 0; row < m_table->rowCount(); ++row)
                    if (m_table->cellWidget(row, 0) == pos) {
                        // After the spin box's own signal: the rows are rebuilt in order.
                        QTimer::singleShot(0, this, [this, row, value] { setNodePos(row, value); });
                        return;
                    }
            });
        }
        pos->setValue(n.Pos);
        auto* colour = qobject_cast<QPushButton*>(m_table->cellWidget(i, 1));
        if (!colour) {
            colour = new QPushButton(m_table);
            colour->setToolTip("Choose the node's colour");
            m_table->setCellWidget(i, 1, colour);
            connect(colour, &QPushButton::clicked, this, [this, colour] {
                for (int row = 0; row < m_table->rowCount(); ++row)
                    if (m_table->cellWidget(row, 1) == colour) {
                        const TColorRec c = m_gradient.node(row).Color;
                        // The picker runs its own event loop until it closes. A cancelled picker
                        // returns an invalid colour and changes nothing; otherwise setNodeColor()
                        // checks the row again before using it.
                        const QColor chosen =
                            QColorDialog::getColor(QColor(c.R, c.G, c.B), this, "Node colour");
                        if (chosen.isValid())
                            setNodeColor(row,
                                         MakeColor(chosen.red(), chosen.green(), chosen.blue()));
                        return;
                    }
            });
        }
        colour->setStyleSheet(Swatch(n.Color));
    }
    if (keep >= 0 && keep < m_gradient.count()) m_table->selectRow(keep);
    // Deleting is offered only while at least two nodes would remain.
    m_delete->setEnabled(m_gradient.count() > 2);
    m_showing = false;
}

// For edits that leave the selection on the same row. setNodePos() and addNode() do these steps
// themselves, because they select another row between the refresh and the signal.
void TGradientDialog::edited() {
    showNodes();
    Q_EMIT changed(m_gradient);
}

void TGradientDialog::setNodeColor(int index, TColorRec c) {
    // Choosing the colour the node already has ends here, so no changed() goes out for it.
    if (index < 0 || index >= m_gradient.count() || m_gradient.node(index).Color == c) return;
    m_gradient.node(index).Color = c;
    edited();
}

void TGradientDialog::setNodePos(int index, double pos) {
    if (index < 0 || index >= m_gradient.count()) return;
    // Clamped and narrowed to float before the comparison, so that it is compared in the precision
    // the node stores.
    const float p = static_cast<float>(std::clamp(pos, 0.0, 1.0));
    if (m_gradient.node(index).Pos == p) return;
    // Passing a neighbour can give the node a new index. The selection follows the returned one,
    // and only after showNodes() has put the rows in their new order.
    const int moved = m_gradient.setNodePos(index, p);
    showNodes();
    m_table->selectRow(moved);
    Q_EMIT changed(m_gradient);
}

void TGradientDialog::addNode() {
    const int i = selectedNode();
    // On the last node `next` is the node itself, so the new position equals its own. Otherwise it
    // is the middle: 0.25 and 0.75 give 0.5.
    const int next = std::min(i + 1, m_gradient.count() - 1);
    const float pos = (m_gradient.node(i).Pos + m_gradient.node(next).Pos) / 2;
    // The colour the gradient has there now, so the new node changes nothing until edited.
    TColorRec table[1001];
    // With 1001 samples there is one for each thousandth from 0 to 1, so position 0.5 reads entry
    // 500 and position 1 reads the last entry, 1000.
    m_gradient.sampleInto(table, 1001);
    const int added = m_gradient.addNode(table[static_cast<int>(pos * 1000 + 0.5f)], pos);
    // A negative index means that no node was added, so there is nothing to show or report.
    if (added < 0) return;
    // Done before the refresh and the signal, so that receivers get the finished node.
    m_gradient.inheritSettings(added);
    showNodes();
    m_table->selectRow(added);
    Q_EMIT changed(m_gradient);
}

void TGradientDialog::deleteNode() {
    // When the gradient refuses the deletion, the table stays as it is and no signal goes out.
    if (!m_gradient.deleteNode(selectedNode())) return;
    edited();
}

void TGradientDialog::reverse() {
    // The selection stays on its row, not on its node: with the first row selected, it now marks
    // what was the last node.
    m_gradient.reverseGradient();
    edited();
}

} // namespace kel
