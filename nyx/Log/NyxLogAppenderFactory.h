#pragma once

#include "nyx/Log/NyxLogAppender.h"
#include "nyx/Log/NyxLogClassFactory.h"

// Makes one appender of a class; each appender class has one as its nested NyxLogAppenderCreator.
class INyxLogAppenderCreator {
public:
    virtual ~INyxLogAppenderCreator() = default;
    virtual NyxSharedPtr<NyxLogAppender> createLogAppender() = 0;
};

// The creator of appender class T, through T's static createLogAppender(); class T names it as its
// nested NyxLogAppenderCreator.
template <class T>
class NyxLogAppenderCreatorFor : public INyxLogAppenderCreator {
public:
    NyxSharedPtr<NyxLogAppender> createLogAppender() override { return T::createLogAppender(); }
};

// Creates appenders by class name (see NyxLogAppenderRegistration for the classes' side).
class NyxLogAppenderFactory
    : public NyxLogClassFactory<INyxLogAppenderCreator, NyxLogAppender, NyxLogAppenderCreatorFor> {
public:
    static NyxSharedPtr<NyxLogAppender> createAppender(char const* className) {
        return createShared(className);
    }
    static NyxSharedPtr<NyxLogAppender> createAppender(std::type_info const& type) {
        return createShared(type.name());
    }
    static bool registerLogAppenderType(char const* key, INyxLogAppenderCreator* creator) {
        return registerShared(key, creator);
    }
    static INyxLogAppenderCreator* unregisterLogAppenderType(char const* key) {
        return unregisterShared(key);
    }
};

// The factory side of appender class T: its nested creator, createLogAppender() (a new
// default-constructed T) and the start-up and shut-down hooks, which register and unregister T
// under its run-time type name and its plain name T::kClassName.
template <class T>
class NyxLogAppenderRegistration {
public:
    using NyxLogAppenderCreator = NyxLogAppenderCreatorFor<T>;

    static NyxSharedPtr<T> createLogAppender() { return NyxSharedPtr<T>(new T()); }
    static void registerLogAppenderCreator() {
        NyxLogAppenderFactory::registerClass<T>(T::kClassName);
    }
    static void unregisterLogAppenderCreator() {
        NyxLogAppenderFactory::unregisterClass<T>(T::kClassName);
    }
    static void nyxInternalInit() { registerLogAppenderCreator(); }
    static void nyxInternalDestroy(int) { unregisterLogAppenderCreator(); }
};
