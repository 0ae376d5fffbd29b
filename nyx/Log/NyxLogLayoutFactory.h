#pragma once

#include "nyx/Log/NyxLogLayout.h"
#include "nyx/Log/NyxLogClassFactory.h"

// Makes one layout of a class; each layout class has one as its nested NyxLogLayoutCreator.
class INyxLogLayoutCreator {
public:
    virtual ~INyxLogLayoutCreator() = default;
    virtual NyxSharedPtr<NyxLogLayout> createLogLayout() = 0;
};

// The creator of layout class T, through T's static createLogLayout(); class T names it as its
// nested NyxLogLayoutCreator.
template <class T>
class NyxLogLayoutCreatorFor : public INyxLogLayoutCreator {
public:
    NyxSharedPtr<NyxLogLayout> createLogLayout() override { return T::createLogLayout(); }
};

// Creates layouts by class name (see NyxLogLayoutRegistration for the classes' side).
class NyxLogLayoutFactory
    : public NyxLogClassFactory<INyxLogLayoutCreator, NyxLogLayout, NyxLogLayoutCreatorFor> {
public:
    static NyxSharedPtr<NyxLogLayout> createLayout(char const* className) {
        return createShared(className);
    }
    static NyxSharedPtr<NyxLogLayout> createLayout(std::type_info const& type) {
        return createShared(type.name());
    }
    static bool registerLogLayoutType(char const* key, INyxLogLayoutCreator* creator) {
        return registerShared(key, creator);
    }
    static INyxLogLayoutCreator* unregisterLogLayoutType(char const* key) {
        return unregisterShared(key);
    }
};

// The factory side of layout class T: its nested creator, createLogLayout() (a new
// default-constructed T) and the start-up and shut-down hooks, which register and unregister T
// under its run-time type name and its plain name T::kClassName.
template <class T>
class NyxLogLayoutRegistration {
public:
    using NyxLogLayoutCreator = NyxLogLayoutCreatorFor<T>;

    static NyxSharedPtr<T> createLogLayout() { return NyxSharedPtr<T>(new T()); }
    static void registerLogLayoutCreator() { NyxLogLayoutFactory::registerClass<T>(T::kClassName); }
    static void unregisterLogLayoutCreator() {
        NyxLogLayoutFactory::unregisterClass<T>(T::kClassName);
    }
    static void nyxInternalInit() { registerLogLayoutCreator(); }
    static void nyxInternalDestroy(int) { unregisterLogLayoutCreator(); }
};
