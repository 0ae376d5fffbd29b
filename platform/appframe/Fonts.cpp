/*
 * Keeps the selected font and the latest font change, and announces each change as a "changeFont:"
 * action. A choice in the panel or a trait command becomes a function stored by sendChange;
 * whoever handles the action can pass its own fonts to convertFont, which applies that function.
 */
#include "platform/appframe/Fonts.h"

#include <QFontDatabase>

#include "platform/appframe/Application.h"

namespace appframe {

FontManager& FontManager::shared()
{
    static FontManager* const manager = new FontManager;
    return *manager;
}

QStringList FontManager::availableFontFamilies() const
{
    return QFontDatabase::families();
}

int FontManager::traitsOfFont(QFont const& font) const
{
    // QFont::bold() is true for any weight above medium, so a 600 font also reports BoldFontMask.
    return (font.bold() ? BoldFontMask : 0) | (font.italic() ? ItalicFontMask : 0);
}

QFont FontManager::fontWithFamily(QString const& family, int traits, int weight, double size) const
{
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : QFont();
    if (size > 0)
        font.setPointSizeF(size);
    // The design's weights 0 to 15 over Qt's 100 to 900; 5 is regular and 9 bold.
    int const qtWeight = std::clamp(weight <= 5 ? 100 + weight * 60 : 400 + (weight - 5) * 75, 100, 900);
    // Weight 3 maps to 280, and 15 to 1150, which is clamped to 900. The bold trait overrides the
    // weight given.
    font.setWeight(traits & BoldFontMask ? QFont::Bold : static_cast<QFont::Weight>(qtWeight));
    font.setItalic(traits & ItalicFontMask);
    return font;
}

QFont FontManager::convertFontToHaveTrait(QFont const& font, int trait) const
{
    QFont converted = font;
    if (trait & BoldFontMask)
        converted.setBold(true);
    if (trait & ItalicFontMask)
        converted.setItalic(true);
    return converted;
}

QFont FontManager::convertFontToNotHaveTrait(QFont const& font, int trait) const
{
    QFont converted = font;
    // This sets the regular weight whatever the font had, so a light font becomes heavier.
    if (trait & BoldFontMask)
        converted.setBold(false);
    if (trait & ItalicFontMask)
        converted.setItalic(false);
    return converted;
}

QFont FontManager::convertFontToSize(QFont const& font, double size) const
{
    QFont converted = font;
    if (size > 0)
        converted.setPointSizeF(size);
    return converted;
}

void FontManager::setSelectedFont(QFont const& font, bool multiple)
{
    m_selected = font;
    m_multiple = multiple;
    if (m_panel) {
        // Without the block, showing the new selection in the panel would reach choose and send
        // "changeFont:" as if the user had picked it.
        QSignalBlocker const quiet(m_panel);
        m_panel->setCurrentFont(font);
    }
}

QFont FontManager::convertFont(QFont const& font) const
{
    return m_change ? m_change(font) : font;
}

void FontManager::sendChange(std::function<QFont(QFont const&)> change)
{
    // Stored first because convertFont reads it, both on the next line and in handlers of the
    // action. It stays in force until the next change.
    m_change = std::move(change);
    m_selected = convertFont(m_selected);
    Application::shared().sendAction("changeFont:", nullptr, this);
}

void FontManager::choose(QFont const& font)
{
    // The font passed in is ignored, so family, size and style all become the chosen ones.
    sendChange([font](QFont const&) { return font; });
}

void FontManager::addFontTrait(int trait)
{
    sendChange([this, trait](QFont const& font) { return convertFontToHaveTrait(font, trait); });
}

void FontManager::removeFontTrait(int trait)
{
    sendChange([this, trait](QFont const& font) { return convertFontToNotHaveTrait(font, trait); });
}

void FontManager::orderFrontFontPanel()
{
    if (!m_panel) {
        m_panel = new QFontDialog(m_selected);
        // Closing only hides the panel, so m_panel stays usable and the next call shows the same
        // one.
        m_panel->setAttribute(Qt::WA_DeleteOnClose, false);
        m_panel->setOption(QFontDialog::NoButtons);
        m_panel->setWindowTitle(QStringLiteral("Fonts"));
        connect(m_panel, &QFontDialog::currentFontChanged, this, &FontManager::choose);
    }
    m_panel->show();
    m_panel->raise();
}

} // namespace appframe
