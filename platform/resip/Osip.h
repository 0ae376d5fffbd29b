#pragma once

// The thin edge to GNU oSIP: one-time set-up, and owned copies of its parsed elements.
#include <osipparser2/osip_parser.h>

#include <string>
#include <utility>

namespace resip::osip {

// Sets oSIP's parser tables up once and keeps its trace quiet; cheap after the first call.
void initialize();

// A copy of an oSIP-allocated text, which it frees; empty for a null pointer.
std::string take(char* text);
// An oSIP-allocated copy of text, which oSIP frees with the element it is handed to.
char* duplicate(const std::string& text);

// Calls each with every element of the list, in order, in one walk (oSIP's lists are linked:
// osip_list_get walks from the head for every index).
template <class T, class Each>
void forEach(const osip_list_t* list, Each each)
{
    osip_list_iterator_t at;
    for (void* item = osip_list_get_first(list, &at); osip_list_iterator_has_elem(at); item = osip_list_get_next(&at)) {
        each(static_cast<T*>(item));
    }
}

// Takes every element that matches out of the list, in one walk, and frees it.
template <class T, class Matches, class Free>
void removeIf(osip_list_t* list, Matches matches, Free free)
{
    osip_list_iterator_t at;
    void* item = osip_list_get_first(list, &at);
    while (osip_list_iterator_has_elem(at)) {
        auto* element = static_cast<T*>(item);
        if (matches(element)) {
            item = osip_list_iterator_remove(&at);
            free(element);
        } else {
            item = osip_list_get_next(&at);
        }
    }
}

// Owns one oSIP element; copying clones it.
template <class T, int (*Init)(T**), void (*Free)(T*), int (*Clone)(const T*, T**)>
class Element {
public:
    Element()
    {
        initialize();
        Init(&element_);
    }
    Element(const Element& other) { Clone(other.element_, &element_); }
    Element(Element&& other) noexcept : element_(std::exchange(other.element_, nullptr)) {}
    Element& operator=(Element other) noexcept
    {
        std::swap(element_, other.element_);
        return *this;
    }
    ~Element()
    {
        if (element_) {
            Free(element_);
        }
    }

    // A clone of source (an empty element when it is null).
    static Element cloneOf(const T* source)
    {
        Element copy;
        if (source) {
            Free(copy.element_);
            Clone(source, &copy.element_);
        }
        return copy;
    }

    T* get() const { return element_; }
    T* operator->() const { return element_; }

private:
    T* element_ = nullptr;
};

} // namespace resip::osip
