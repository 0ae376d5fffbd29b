/*
 * Watches Qt properties through their NOTIFY signals and keeps pairs of them equal. observe and
 * bindProperty look a property up by name, wrap the work in a function and pass both to watch,
 * which creates a PropertyWatcher that runs the function on each signal. That watcher is the
 * handle the caller gets: deleting it ends the observation or binding. The functions hold their
 * objects as QPointers, so a destroyed object is noticed before it is read. A separate registry,
 * shared by the process and guarded by a mutex, maps names to value transformers.
 */
#include "platform/appframe/Observation.h"

#include <QHash>
#include <QMetaProperty>
#include <QPointer>

#include <mutex>

namespace appframe {
namespace {

class FunctionTransformer final : public ValueTransformer {
public:
    explicit FunctionTransformer(QVariant (*function)(QVariant const&), bool reversible = false)
        : m_function(function), m_reversible(reversible)
    {
    }
    QVariant transformedValue(QVariant const& value) const override { return m_function(value); }
    bool allowsReverseTransformation() const override { return m_reversible; }
    // Runs the same function as the forward way, so the reversible flag is right only for a
    // function that is its own inverse: negation takes true to false and false back to true.
    QVariant reverseTransformedValue(QVariant const& value) const override { return m_function(value); }

private:
    // A plain function pointer: the lambdas given to it must capture nothing.
    QVariant (*const m_function)(QVariant const&);
    bool const m_reversible;
};

bool isNil(QVariant const& value)
{
    // A valid variant can still count as null, for instance one that holds a null pointer.
    return !value.isValid() || value.isNull();
}

struct TransformerRegistry {
    std::mutex mutex;
    // Only NegateBoolean is reversible. IsNil turns every non-null value into false, from which
    // the value cannot be had back.
    QHash<QString, std::shared_ptr<ValueTransformer const>> transformers{
        {QStringLiteral("NegateBoolean"),
         std::make_shared<FunctionTransformer>([](QVariant const& v) { return QVariant(!v.toBool()); }, true)},
        {QStringLiteral("IsNil"), std::make_shared<FunctionTransformer>([](QVariant const& v) { return QVariant(isNil(v)); })},
        {QStringLiteral("IsNotNil"),
         std::make_shared<FunctionTransformer>([](QVariant const& v) { return QVariant(!isNil(v)); })},
    };
};

TransformerRegistry& registry()
{
    // Never deleted, so lookups still work while other static objects are being destroyed.
    static TransformerRegistry* const instance = new TransformerRegistry;
    return *instance;
}

// Calls a function whenever the watched property's NOTIFY signal is emitted; belongs to the
// context object and ends with either object.
class PropertyWatcher final : public QObject {
    Q_OBJECT
public:
    PropertyWatcher(QObject* parent, std::function<void()> changed) : QObject(parent), m_changed(std::move(changed)) {}

    bool watch(QObject* object, QMetaProperty const& property)
    {
        // The signal is known only at run time, so the slot is fetched as a QMetaMethod too. The
        // text must match the slot's signature exactly; renaming the slot alone would still
        // compile, but connect would fail.
        QMetaMethod const slot = metaObject()->method(metaObject()->indexOfSlot("notified()"));
        if (!QObject::connect(object, property.notifySignal(), this, slot))
            return false;
        // With a context of its own the watcher is no child of the observed object and would
        // outlive it without this.
        QObject::connect(object, &QObject::destroyed, this, &QObject::deleteLater);
        return true;
    }

public Q_SLOTS:
    // Takes no arguments, which lets it connect to a NOTIFY signal of any signature; the stored
    // function reads the value afresh.
    void notified() { m_changed(); }

private:
    std::function<void()> const m_changed;
};

QMetaProperty propertyOf(QObject* object, char const* name)
{
    if (!object || !name)
        return {};
    // An unknown name gives index -1, and property(-1) an invalid QMetaProperty, which callers
    // test for.
    return object->metaObject()->property(object->metaObject()->indexOfProperty(name));
}

PropertyWatcher* watch(QObject* object, QMetaProperty const& property, QObject* context, std::function<void()> changed)
{
    // A null object has already led to an invalid property here, so it is not dereferenced below.
    if (!property.isValid() || !property.hasNotifySignal())
        return nullptr;
    auto* const watcher = new PropertyWatcher(context ? context : object, std::move(changed));
    if (!watcher->watch(object, property)) {
        delete watcher;
        return nullptr;
    }
    return watcher;
}

// Writes the converted value of one property to another unless it holds it already (which ends
// the round of a two-way binding).
template <class Convert>
void copyValue(QMetaProperty const& from, QObject* fromObject, QMetaProperty const& to, QObject* toObject,
               Convert const& convert)
{
    if (!fromObject || !toObject)
        return;
    // Example with NegateBoolean both ways: the source turns true, false is written to the target,
    // the target's signal converts false back to true, the source already holds true, and the
    // round stops.
    QVariant const value = convert(from.read(fromObject));
    if (to.read(toObject) != value)
        to.write(toObject, value);
}

} // namespace

void ValueTransformer::setValueTransformer(QString const& name, std::shared_ptr<ValueTransformer const> transformer)
{
    std::lock_guard lock(registry().mutex);
    // Inserting under a known name replaces the entry, built-in ones included. Bindings made
    // earlier keep the transformer they hold.
    if (transformer)
        registry().transformers.insert(name, std::move(transformer));
    else
        registry().transformers.remove(name);
}

std::shared_ptr<ValueTransformer const> ValueTransformer::named(QString const& name)
{
    std::lock_guard lock(registry().mutex);
    return registry().transformers.value(name);
}

QObject* observe(QObject* object, char const* property, PropertyHandler handler, QObject* context)
{
    QMetaProperty const meta = propertyOf(object, property);
    QPointer<QObject> const observed(object);
    // The handler gets the value the property has when the signal arrives, not the signal's
    // argument.
    return watch(object, meta, context, [meta, observed, handler = std::move(handler)] {
        if (observed)
            handler(meta.read(observed));
    });
}

QObject* bindProperty(QObject* target, char const* targetProperty, QObject* source, char const* sourceProperty,
              std::shared_ptr<ValueTransformer const> transformer, bool twoWay)
{
    QMetaProperty const from = propertyOf(source, sourceProperty);
    QMetaProperty const to = propertyOf(target, targetProperty);
    // A null or unknown target fails here; the source's property is checked by watch.
    if (!to.isValid() || !to.isWritable() || (twoWay && transformer && !transformer->allowsReverseTransformation()))
        return nullptr;
    QPointer<QObject> const sourceRef(source), targetRef(target);
    // Captures by value, since the function outlives this call; the shared pointer keeps the
    // transformer alive as long as the binding.
    auto const forward = [=] {
        copyValue(from, sourceRef, to, targetRef, [&](QVariant const& v) {
            return transformer ? transformer->transformedValue(v) : v;
        });
    };
    // A child of the target, and tied by watch to the source's end as well.
    PropertyWatcher* const binding = watch(source, from, target, forward);
    if (!binding)
        return nullptr;
    if (twoWay) {
        auto const backward = [=] {
            copyValue(to, targetRef, from, sourceRef, [&](QVariant const& v) {
                return transformer ? transformer->reverseTransformedValue(v) : v;
            });
        };
        // The way back is a child of the forward watcher, so deleting the returned object ends
        // both directions. If the target's property has no NOTIFY signal, the binding works
        // forward only.
        if (PropertyWatcher* const back = watch(target, to, binding, backward))
            QObject::connect(source, &QObject::destroyed, back, &QObject::deleteLater);
    }
    // The source's value wins at the start, whatever the target held.
    forward();
    return binding;
}

} // namespace appframe

#include "Observation.moc"
