#include "app/Conversations/Views/PrlSmileyController.h"

#include <QGridLayout>
#include <QToolButton>

namespace {

constexpr int kColumns = 4;

} // namespace

PrlSmileyController::~PrlSmileyController()
{
    delete m_chooser.data();
}

QStringList PrlSmileyController::smileys() const
{
    static QStringList const own{":)", ":(", ";)", ":D", ":P", ":O", ":-*", "8-)", ":'(", ":-/", "O:-)", ">:)"};
    static QStringList const other{":)", ":(", ";)", ":D", ":P", ":O", "(H)", "(A)", ":'(", ":S", ":@", "(Y)"};
    return m_cloudType == 0 ? own : other;
}

void PrlSmileyController::showWindowWithParent(QWidget* parent, QWidget* origin, PrlSmileyDelegate* delegate)
{
    delete m_chooser.data();
    m_delegate = delegate;
    auto* const chooser = new QWidget(parent, Qt::Popup);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setObjectName(QStringLiteral("smileyChooser"));
    auto* const grid = new QGridLayout(chooser);
    QStringList const texts = smileys();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        auto* const button = new QToolButton(chooser);
        button->setText(texts[i]);
        button->setAutoRaise(true);
        grid->addWidget(button, int(i / kColumns), int(i % kColumns));
        connect(button, &QToolButton::clicked, this, [this, text = texts[i]] { choose(text); });
    }
    connect(chooser, &QObject::destroyed, this, [this] { m_delegate = nullptr; });
    m_chooser = chooser;
    if (origin)
        chooser->move(origin->mapToGlobal(QPoint(0, origin->height())));
    chooser->show();
}

void PrlSmileyController::choose(QString const& text)
{
    PrlSmileyDelegate* const delegate = m_delegate;
    if (m_chooser)
        m_chooser->close();
    m_delegate = nullptr;
    if (delegate)
        delegate->smileySelected(text);
}
