/*
 * Reduces a transcript, a single message, a notifier or a plain string to one line of text.
 * transformedValue() picks the entry that matters out of a list, previewOf() reads it by its kind,
 * and oneLine() strips the markup and the line breaks. Nothing is kept between calls.
 */
#include "app/Conversations/Model/PrlMessagesTransformer.h"

#include <algorithm>

#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Model/PrlLProcessor.h"
#include "platform/appframe/Constants.h"

QString const PrlMessagesTransformer::name APPFRAME_CONSTANT = QStringLiteral("PrlMessagesTransformer");

namespace {

QString oneLine(QString const& text)
{
    // Each line break or tab becomes one blank, so "a\nb" gives "a b" and words on either side
    // stay apart.
    QString line = PrlLProcessor().plainText(text);
    line.replace(u'\n', u' ').replace(u'\t', u' ');
    return line;
}

QString previewOf(QVariant const& entry)
{
    if (entry.typeId() == QMetaType::QString)
        return oneLine(entry.toString());
    appframe::CodablePtr const object = entry.value<appframe::CodablePtr>();
    if (auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(object)) {
        // The type number alone does not decide; the cast confirms that the message is of the
        // class whose enumerator is compared.
        if (message->type() == PrlConversationMessage::BuzzMessage && std::dynamic_pointer_cast<PrlConversationMessage>(message))
            return PrlLocalizedFormat(QStringLiteral("BUZZ!!!"));
        return oneLine(message->plainText());
    }
    // With an empty title the join gives " Hi", so the blank is trimmed.
    if (auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(object))
        return oneLine(QStringList{notifier->title(), notifier->message()}.join(u' ').trimmed());
    return {};
}

} // namespace

void PrlMessagesTransformer::registerTransformer()
{
    appframe::ValueTransformer::setValueTransformer(name, std::make_shared<PrlMessagesTransformer>());
}

QVariant PrlMessagesTransformer::transformedValue(QVariant const& value) const
{
    if (value.typeId() == QMetaType::QVariantList) {
        // The first line said, not a notice before it (a conference's join notice).
        QVariantList const list = value.toList();
        auto const said = std::ranges::find_if(list, [](QVariant const& entry) {
            return std::dynamic_pointer_cast<PrlDiscussionMessage>(entry.value<appframe::CodablePtr>()) != nullptr;
        });
        // An empty list must be caught before first() is called.
        return said != list.end() ? previewOf(*said) : list.isEmpty() ? QString() : previewOf(list.first());
    }
    return previewOf(value);
}
