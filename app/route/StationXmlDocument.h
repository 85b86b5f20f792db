#pragma once

#include <cstddef>
#include <string>

#include <pugixml.hpp>

// The XML side of station information: the decoder the device used for archive bytes, a parsed
// document, and a cursor over element children with the counting rules content relies on.
//
// Child nodes are counted as the device's parser counted them with whitespace preservation off:
// whitespace-only text between elements is not a child; elements, other text, CDATA sections,
// comments and processing instructions are. A gate list written with a comment among its
// elements therefore has one (empty) row more.

// Decodes archive bytes the way the device did: three- and two-byte UTF-8 sequences by their
// payload bits (continuation bytes are not checked), any other byte as its low 7 bits, so
// four-byte sequences come out as single characters. Stops at a sequence that would pass the end
// of the input or when destination (capacity units, room for the zero included) is full.
// Writes a zero unit after the output; count receives the units written before it.
void Utf8ToUtf16(const unsigned char* bytes, size_t length, char16_t* destination, size_t capacity, size_t* count);

// UTF-8 (as the XML library hands text out) to UTF-16; malformed bytes become U+FFFD.
std::u16string StationXmlToUtf16(const char* utf8);

class CXmlNodeCursor {
public:
    // An empty cursor: no node, index -1, count 0.
    CXmlNodeCursor() = default;
    // From an element: node = the element, not in a list.
    explicit CXmlNodeCursor(pugi::xml_node element);
    // Over the child list of parent, at index 0.
    static CXmlNodeCursor OverChildren(pugi::xml_node parent);

    void FetchCurrent();
    void Next();
    CXmlNodeCursor Children() const;
    CXmlNodeCursor End() const;
    // Whether this list cursor still lies before end (end's count). A cursor that is in no list
    // never lies before an end, so a loop over an empty cursor stops at once.
    bool NotEqual(const CXmlNodeCursor& end) const;

    std::u16string TagName() const;
    std::u16string Attribute(const char16_t* name) const;
    // The element's text: its descendant text and CDATA joined, without leading and trailing
    // whitespace; empty without a node.
    std::u16string TypedValue() const;
    // A cursor on the parent's child list at the first child element named exactly name; an empty
    // cursor when there is none or this cursor has no node.
    CXmlNodeCursor ChildByName(const char16_t* name) const;

    bool HasNode() const { return static_cast<bool>(node_); }
    int Index() const { return index_; }
    int Count() const { return count_; }

private:
    pugi::xml_node node_;    // the current element, or none
    pugi::xml_node parent_;  // whose children form the list being walked, or none
    pugi::xml_node item_;    // the list item at index (any node type), or none
    int index_ = -1;
    int count_ = 0;
};

// One parsed station file. Refuses documents with a document type declaration: station files
// have none, and refusing them keeps entity definitions out of reach entirely.
class CStationXmlDocument {
public:
    enum Status { kLoaded = 0, kEmpty, kMalformed, kOutOfMemory };

    // text: UTF-16 up to its first zero unit or units, whichever comes first.
    Status Load(const char16_t* text, size_t units);
    // The document element; an empty cursor when nothing is loaded.
    CXmlNodeCursor Root() const;

private:
    pugi::xml_document document_;
    bool loaded_ = false;
};
