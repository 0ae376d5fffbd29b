#include "nyx/Events/NyxEvent.h"

#include <string>

#include "nyx/Events/NyxEventEmitter.h"

NyxEventBase::~NyxEventBase() = default;

NyxEvent::NyxEvent(NyxWeakPtr<NyxEventEmitter> source, char const* code) : NyxEventBase(code), m_source(source) {}

NyxEvent::NyxEvent(NyxWeakPtr<NyxEventEmitter> source, char const* code, NyxSharedPtr<NyxObject> data,
                   unsigned int parameter)
    : NyxEventBase(code, parameter), m_source(std::move(source)), m_data(std::move(data)) {}

NyxEvent::~NyxEvent() = default;

char const* NyxEvent::toString(int detail) const {
    if (detail == 0)
        return NyxObject::toString(0);
    std::string text = NyxObject::toString(detail);
    text += "\n\teventCode: ";
    text += eventCode() ? eventCode() : "";
    text += "\n\teventParameter: " + std::to_string(eventParameter());
    text += "\n\teventData: ";
    text += m_data.get() ? m_data->toString(detail) : "NULL";
    text += "\n\teventSource: ";
    auto source = m_source.makeStrong();
    text += source.get() ? source->toString(detail) : "invalid weak ptr";
    const_cast<NyxEvent*>(this)->setStringRepresentation(text.c_str());
    return stringRepresentation();
}
