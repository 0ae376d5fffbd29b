#pragma once
// The demo account's server address book, as the address-book server keeps it: a GET of
// "/orvab/us" answers the whole book ("addressbook" with one "contact" a card, each with its "id"),
// a POST of an "addressbook" document takes its contacts' additions ("add"), edits ("edit" with
// the "id") and removals ("delete" with the "id"), and answers the ids it gave the additions. A
// card keeps every attribute it was given, and the "uid" of its addition through every edit. A
// removal of no card of the book is passed over (it is gone already); an edit of one is refused,
// as is a document that is no address book: the answer is an "Error" with the reason as its text,
// and nothing of that document is taken. Every change taken is recorded ("add first-name",
// "edit card-1", "delete card-2"), and the reads of the whole book counted. Thread-safe: the login's workers serve requests side by side.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kalo/XML/NyxXMLDocument.h"

namespace kalo_test {

class KaloDemoAddressBook {
public:
    // The whole book.
    std::string book() const
    {
        std::lock_guard lock(m_mutex);
        ++m_reads;
        NyxSharedPtr<NyxXMLNode> const root = element("addressbook", {{"time", std::to_string(m_version)}});
        for (Card const& card : m_cards) {
            std::vector<std::pair<std::string, std::string>> attributes = card.fields;
            attributes.emplace_back("id", card.id);
            root->appendChild(element("contact", attributes));
        }
        return text(root);
    }

    // The answer to a POST of changes.
    std::string change(std::string_view body)
    {
        NyxSharedPtr<NyxXMLDocument> const document(new NyxXMLDocument());
        if (!document->loadXML(body, 1, 0) || document->nameView() != "addressbook")
            return error();
        std::lock_guard lock(m_mutex);
        for (NyxSharedPtr<NyxXMLNode> const& contact : document->childElements()) {
            std::string const id(contact->attributeView("id").value_or(std::string_view()));
            if (contact->nameView() == "contact" && contact->attributeView("edit") == "1" && !contact->attributeView("add") &&
                std::none_of(m_cards.begin(), m_cards.end(), [&](Card const& c) { return c.id == id; }))
                return error("There is no card " + id + " in the address book.");
        }
        NyxSharedPtr<NyxXMLNode> const answer = element("addressbook", {});
        for (NyxSharedPtr<NyxXMLNode> const& contact : document->childElements()) {
            if (contact->nameView() != "contact")
                continue;
            std::vector<std::pair<std::string, std::string>> fields;
            contact->forEachAttribute([&](std::string_view name, std::string_view value) {
                if (name != "add" && name != "edit" && name != "delete" && name != "id" && !value.empty())
                    fields.emplace_back(name, value);
            });
            std::string const id(contact->attributeView("id").value_or(std::string_view()));
            auto const card = std::find_if(m_cards.begin(), m_cards.end(), [&](Card const& c) { return c.id == id; });
            if (contact->attributeView("add") == "1") {
                std::string const first(contact->attributeView("first-name").value_or(std::string_view()));
                m_changes.push_back("add " + first);
                m_cards.push_back({"card-" + std::to_string(++m_lastId), std::move(fields)});
                answer->appendChild(element("contact", {{"id", m_cards.back().id}}));
            } else if (card == m_cards.end()) {
                continue;
            } else if (contact->attributeView("delete") == "1") {
                m_changes.push_back("delete " + id);
                m_cards.erase(card);
            } else if (contact->attributeView("edit") == "1") {
                m_changes.push_back("edit " + id);
                keepUID(*card, fields);
                card->fields = std::move(fields);
            }
        }
        ++m_version;
        return text(answer);
    }

    // The changes taken, in order.
    std::vector<std::string> changes() const
    {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

    // How often the whole book was read.
    int reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

private:
    struct Card {
        std::string id;
        std::vector<std::pair<std::string, std::string>> fields;
    };

    // An edit replaces the card's fields, but the "uid" its addition gave stays with it.
    static void keepUID(Card const& card, std::vector<std::pair<std::string, std::string>>& fields)
    {
        auto const isUID = [](auto const& field) { return field.first == "uid"; };
        auto const uid = std::find_if(card.fields.begin(), card.fields.end(), isUID);
        if (uid != card.fields.end() && std::none_of(fields.begin(), fields.end(), isUID))
            fields.push_back(*uid);
    }

    static NyxSharedPtr<NyxXMLNode> element(char const* name, std::vector<std::pair<std::string, std::string>> const& attributes)
    {
        NyxSharedPtr<NyxXMLNode> node(new NyxXMLNode(name));
        auto const nyx = [](std::string const& text) {
            return NyxSharedPtr<NyxString const>(NyxString::make(text.data(), unsigned(text.size())));
        };
        for (auto const& [key, value] : attributes)
            node->setAttribute(nyx(key), nyx(value));
        return node;
    }
    static std::string text(NyxSharedPtr<NyxXMLNode> const& root)
    {
        std::string out;
        root->outerXMLUtf8(out, 0, 0);
        return out;
    }
    static std::string error(std::string const& reason = "This is no address book.")
    {
        NyxSharedPtr<NyxXMLNode> const root = element("addressbook", {});
        NyxSharedPtr<NyxXMLNode> const refusal = element("Error", {});
        NyxSharedPtr<NyxXMLTextNode> const because(new NyxXMLTextNode());
        because->setValue(NyxSharedPtr<NyxString const>(NyxString::make(reason.data(), unsigned(reason.size()))));
        refusal->appendChild(because);
        root->appendChild(refusal);
        return text(root);
    }

    mutable std::mutex m_mutex;
    std::vector<Card> m_cards;
    std::vector<std::string> m_changes;
    int m_lastId = 0;
    int m_version = 1;
    mutable int m_reads = 0;
};

} // namespace kalo_test
