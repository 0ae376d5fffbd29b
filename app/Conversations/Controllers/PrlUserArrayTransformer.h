#pragma once
// A list of users as one line of user IDs joined by ", " (registered as
// "PrlUserArrayTransformer"). Elements are users or identities in text form; others are skipped.
// Anything but a list gives no value.

#include "platform/appframe/Observation.h"

class PrlUserArrayTransformer : public appframe::ValueTransformer {
public:
    static QString const name;
    static void registerTransformer();
    QVariant transformedValue(QVariant const& value) const override;
};
