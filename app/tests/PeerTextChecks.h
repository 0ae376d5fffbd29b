#pragma once
// The rule for text that a peer or a server chooses (a name, a status, a balance): it reaches the
// screen as it stands, never laid out as markup. Each window's tests give such a text to the
// window and check where it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTextDocument>

namespace peer_text {

// As markup, a 300-pixel image and large red type.
inline QString const markup = QStringLiteral("<img width=300 height=300 src=x><font size=7 color=red>x");

// The label shows the text literally, on lines of text.
inline void expectShownAsItStands(QLabel const& label, QString const& expected)
{
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), expected);
    EXPECT_LT(label.sizeHint().height(), 60 * (expected.count(u'\n') + 1)) << "laid out as markup";
}

// The tool tip on screen, null when none shows.
inline QLabel* shownToolTip()
{
    for (QWidget* const widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return static_cast<QLabel*>(widget);
    return nullptr;
}

// The tool tip on screen shows the text literally.
inline void expectToolTipShownAsItStands(QString const& expected)
{
    QLabel const* const tip = shownToolTip();
    ASSERT_TRUE(tip) << "no tool tip";
    QTextDocument shown;
    if (tip->textFormat() == Qt::PlainText)
        shown.setPlainText(tip->text());
    else
        shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), expected);
    EXPECT_LT(tip->sizeHint().height(), 60 * (expected.count(u'\n') + 1)) << "laid out as markup";
}

} // namespace peer_text
