#pragma once
// The configuration as an XML document: root element "kalo-configuration", one child element per
// setting (repeated elements for lists, colos with a "port" attribute) and the groups
// "login-info", "version-info" and "reliablemessaging-settings". A new object holds the built-in
// defaults; loading lays a document's values over what it holds.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/XML/NyxXMLNode.h"
#include "nyx/Errors/NyxError.h"

class KALOConfigurationDatabaseXML : public KALOConfigurationDatabaseUniversal {
public:
    KALOConfigurationDatabaseXML();
    ~KALOConfigurationDatabaseXML() override;

    // Parses the text as one document and loads the settings from its root element, whatever its
    // name. False, with nothing changed, for no text, empty text or text that is not well-formed.
    bool loadXML(NyxSharedPtr<NyxString const> const& text);
    // Loads the settings from the direct children of the element; unknown elements are ignored.
    // False only when no element is given.
    bool loadXMLFromNode(NyxSharedPtr<NyxXMLNode const> const& root);

    // The compact document for any configuration, read through the interface's getters. The
    // proxy passwords are never written. An empty string when error already holds an error.
    static NyxSharedPtr<NyxString> outputXML(NyxSharedPtr<KALOConfigurationDatabase const> const& database,
                                             NyxError& error);
    // Appends one element of that name per entry: the host as text, the port as attribute "port"
    // unless it is 0.
    static void addColoNodes(NyxSharedPtr<NyxXMLNode> const& parent, char const* name, KALOColoList const& list);

private:
    friend struct KALOConfigurationDocument;
};
