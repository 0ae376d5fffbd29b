#pragma once
// The one-line preview of a transcript (registered as "PrlMessagesTransformer"): the first
// message's plain text ("BUZZ!!!" for a buzz), else the first entry's (a notifier's title and
// message); a text's plain form; the empty text for anything else.

#include "platform/appframe/Observation.h"

class PrlMessagesTransformer : public appframe::ValueTransformer {
public:
    static QString const name;
    // Registers one under its name.
    static void registerTransformer();
    QVariant transformedValue(QVariant const& value) const override;
};
