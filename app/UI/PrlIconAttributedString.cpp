#include "app/UI/PrlIconAttributedString.h"

#include "platform/appframe/Drawing.h"

PrlIconAttributedString::PrlIconAttributedString(QString text, QImage icon)
    : m_text(std::move(text)), m_icon(std::move(icon)), m_iconSize(16, 16), m_offset(-3)
{
}

void PrlIconAttributedString::setIcon(QImage icon)
{
    m_icon = std::move(icon);
    m_iconSize = m_icon.isNull() ? QSize(0, 0) : m_icon.deviceIndependentSize().toSize();  // a sharper picture of a HiDPI screen is as large
}

appframe::AttributedString PrlIconAttributedString::attributedString()
{
    if (m_icon.isNull())
        m_icon = appframe::blankImage(m_iconSize);
    appframe::TextAttributes textAttributes = m_attributes;
    textAttributes.baselineOffset = textOffset;
    appframe::AttributedString result(QLatin1Char(' ') + m_text, textAttributes);
    appframe::AttributedString attachment = appframe::AttributedString::withAttachment(m_icon, m_iconSize);
    attachment.changeAttributes(0, 1, [this](appframe::TextAttributes& each) { each.baselineOffset = m_offset; });
    result.insert(0, attachment);
    return result;
}
