#pragma once
// The font manager: fonts by family and traits (bold, italic), conversions that add or remove a
// trait, the selected font, and the font panel over QFontDialog whose choices reach the first
// responder as "changeFont:".

#include <QFont>
#include <QFontDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace appframe {

enum FontTrait : int { ItalicFontMask = 1, BoldFontMask = 2 };

class FontManager : public QObject {
    Q_OBJECT
public:
    static FontManager& shared();

    QStringList availableFontFamilies() const;
    int traitsOfFont(QFont const& font) const;
    // A font of the family with the traits and size; the weight (0 to 15, 5 regular, 9 bold) is
    // used when no bold trait is given. An unknown family gives the default font's family.
    QFont fontWithFamily(QString const& family, int traits, int weight, double size) const;
    QFont convertFontToHaveTrait(QFont const& font, int trait) const;
    QFont convertFontToNotHaveTrait(QFont const& font, int trait) const;
    QFont convertFontToSize(QFont const& font, double size) const;

    // The font that the panel shows; "multiple" when the selection holds several.
    QFont selectedFont() const { return m_selected; }
    void setSelectedFont(QFont const& font, bool multiple = false);
    bool isMultiple() const { return m_multiple; }
    // The font as the user's last change makes it (the panel's choice, or a trait added or
    // taken away): what a changeFont: action applies to each font of its selection.
    QFont convertFont(QFont const& font) const;
    // Sends changeFont: to the first responder with a change that adds or takes away the trait.
    void addFontTrait(int trait);
    void removeFontTrait(int trait);

    // Shows the panel (one for the application); each font chosen there is sent to the first
    // responder as "changeFont:" with the manager as the sender.
    void orderFrontFontPanel();
    QFontDialog* fontPanel() const { return m_panel; }

private:
    FontManager() = default;
    void choose(QFont const& font);
    void sendChange(std::function<QFont(QFont const&)> change);

    QFont m_selected;
    bool m_multiple = false;
    std::function<QFont(QFont const&)> m_change;
    QPointer<QFontDialog> m_panel;
};

} // namespace appframe
