#pragma once
// Observation of Qt properties, bindings between them and named value transformers.
//
// A model class announces a change of a property through the property's NOTIFY signal; observers
// and bindings connect to that signal. An observation or binding ends when the object returned is
// deleted, or with the context object (or the observed object) it belongs to.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace appframe {

class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual QVariant transformedValue(QVariant const& value) const = 0;
    // Whether reverseTransformedValue gives the value back; a two-way binding needs it.
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(QVariant const& value) const { return value; }

    // Transformers by name: "NegateBoolean", "IsNil" and "IsNotNil" are built in; the
    // application adds its own at start. None for an unknown name.
    static void setValueTransformer(QString const& name, std::shared_ptr<ValueTransformer const> transformer);
    static std::shared_ptr<ValueTransformer const> named(QString const& name);
};

using PropertyHandler = std::function<void(QVariant const& newValue)>;

// Calls the handler with the property's new value after each change. Null when the object is
// null or the property does not exist or has no NOTIFY signal.
QObject* observe(QObject* object, char const* property, PropertyHandler handler, QObject* context = nullptr);

// Keeps the target's property equal to the (transformed) value of the source's property: set at
// once and after each change of the source. With twoWay, a change of the target's property is
// written back to the source (through the reverse transformation). Null as for observe, or when a
// two-way binding's transformer has no reverse. (Named apart from the selector's first keyword,
// which std::bind would shadow through argument-dependent lookup.)
QObject* bindProperty(QObject* target, char const* targetProperty, QObject* source, char const* sourceProperty,
              std::shared_ptr<ValueTransformer const> transformer = nullptr, bool twoWay = false);

} // namespace appframe
