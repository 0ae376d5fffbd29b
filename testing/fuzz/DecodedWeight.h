#pragma once
// What the texts and data that a reader made from an input occupy, each buffer counted once: a
// value shared by many references costs its one copy. A fuzz target fails an input whose decoded
// values take far more than its own bytes, so that the fuzzer finds a small file that expands.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <unordered_set>

namespace fuzz_weight {

// Decoded values may take this many times the input's bytes (UTF-8 read as UTF-16 doubles a text).
inline constexpr qint64 maximumExpansion = 64;

class DecodedWeight {
public:
    // Objects of the reader's own classes inside variants: the callback weighs each one once.
    explicit DecodedWeight(std::function<void(QVariant const&, DecodedWeight&)> objects = {}) : m_objects(std::move(objects)) {}

    void add(QString const& text) { buffer(text.constData(), qint64(text.size()) * qint64(sizeof(QChar))); }
    void add(QByteArray const& data) { buffer(data.constData(), data.size()); }
    // Texts, data, and the arrays and dictionaries that hold them (each container's contents once).
    void add(QVariant const& value)
    {
        switch (value.typeId()) {
        case QMetaType::QString: add(value.toString()); return;
        case QMetaType::QByteArray: add(value.toByteArray()); return;
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            QVariantList const items = value.toList();
            if (!items.isEmpty() && firstTime(items.constData()))
                for (QVariant const& item : items)
                    add(item);
            return;
        }
        case QMetaType::QVariantMap: {
            QVariantMap const map = value.toMap();
            if (!map.isEmpty() && firstTime(&*map.constBegin()))
                for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
                    add(entry.key());
                    add(entry.value());
                }
            return;
        }
        default:
            if (m_objects)
                m_objects(value, *this);
        }
    }
    // True the first time an object is met, so that a shared one is weighed once.
    bool firstTime(void const* object) { return m_seen.insert(object).second; }

    qint64 bytes() const { return m_bytes; }
    bool expandsBeyond(qsizetype inputSize) const { return m_bytes > maximumExpansion * qint64(inputSize); }

private:
    void buffer(void const* data, qint64 size)
    {
        if (size > 0 && firstTime(data))
            m_bytes += size;
    }

    std::function<void(QVariant const&, DecodedWeight&)> m_objects;
    std::unordered_set<void const*> m_seen;
    qint64 m_bytes = 0;
};

} // namespace fuzz_weight
