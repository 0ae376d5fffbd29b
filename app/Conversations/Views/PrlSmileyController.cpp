/*
 * Builds a popup grid of smiley buttons and passes the clicked one's text to a delegate. The
 * network number picks the set when the chooser is shown, so changing it later leaves an open
 * chooser as it is. The chooser deletes itself on close, and the delegate pointer is cleared with
 * it.
 */
#include "app/Conversations/Views/PrlSmileyController.h"

#include <QBoxLayout>

#include "app/Conversations/Model/PrlSmileys.h"
#include "app/UI/PrlMenuWindow.h"

PrlSmileyController::~PrlSmileyController()
{
    delete m_chooser.data();
}

QWidget* PrlSmileyController::chooser() const
{
    return m_chooser;
}

PrlTrackingMatrix* PrlSmileyController::matrix() const
{
    return m_matrix;
}

QStringList PrlSmileyController::smileys() const
{
    static QStringList const own{":)", ":(", ";)", ":D", ":P", ":O", ":-*", "8-)", ":'(", ":-/", "O:-)", ">:)"};
    static QStringList const other{":)", ":(", ";)", ":D", ":P", ":O", "(H)", "(A)", ":'(", ":S", ":@", "(Y)"};
    return m_cloudType == 0 ? own : other;
}

void PrlSmileyController::showWindowWithParent(QWidget* parent, QWidget* origin, PrlSmileyDelegate* delegate)
{
    // Deleting an open chooser runs its destroyed handler, which clears m_delegate; the new
    // delegate must therefore be stored after this line, or it would be lost.
    delete m_chooser.data();
    m_delegate = delegate;
    QStringList const texts = smileys();
    // Rounds up to whole rows: 12 texts in 4 columns give (12 + 3) / 4 = 3.
    int const rows = int((texts.size() + columns - 1) / columns);
    QSize const cell(cellSide, cellSide);
    auto* const chooser = new PrlMenuWindow(QSize(columns * cellSide, rows * cellSide));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setObjectName(QStringLiteral("smileyChooser"));
    auto* const layout = new QVBoxLayout(chooser);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* const matrix = new PrlTrackingMatrix(rows, columns, cell, chooser);
    layout->addWidget(matrix);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The smiley's picture, its code as the cell's name.
        auto* const button = new PrlTrackingCell;
        button->setIcon(QPixmap::fromImage(PrlSmileys::image(texts[i])));
        button->setIconSize(QSize(pictureSide, pictureSide));
        button->setFlat(true);
        button->setToolTip(texts[i]);
        button->setAccessibleName(texts[i]);
        matrix->putCell(button, int(i / columns), int(i % columns));
        connect(button, &QPushButton::clicked, this, [this, text = texts[i]] { choose(text); });
    }
    matrix->setTrackingEnabled(true);
    connect(chooser, &QObject::destroyed, this, [this] { m_delegate = nullptr; });
    m_chooser = chooser;
    m_matrix = matrix;
    chooser->setParentWindow(parent, origin);
    chooser->show();
}

void PrlSmileyController::choose(QString const& text)
{
    // The pointer is copied, and the member cleared before the call, so a delegate that opens a
    // new chooser from smileySelected keeps the one it sets.
    PrlSmileyDelegate* const delegate = m_delegate;
    if (m_chooser) {
        m_chooser->orderOut();
        m_chooser->close();
    }
    m_delegate = nullptr;
    if (delegate)
        delegate->smileySelected(text);
}
