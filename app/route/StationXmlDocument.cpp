/*
 * Implements the device-compatible byte decoder, a pugixml document that refuses type
 * declarations, and a cursor over element children. Load fills the document and Root gives a
 * cursor on its element. Children gives a list cursor at index 0, Next steps it, and NotEqual
 * against the parent's End ends the walk. Non-element list items leave the cursor with no node,
 * but they still take an index.
 */
#include "app/route/StationXmlDocument.h"

#include <cstring>
#include "platform/utf.h"

namespace {

std::string to_utf8(const char16_t* text) {
    return platform::utf16_to_utf8(text ? std::u16string_view(text) : std::u16string_view());
}

// Counts every node pugixml keeps. Without parse_ws_pcdata, whitespace-only text is not kept,
// while comments and PIs are kept because Load asks for them.
int child_count(pugi::xml_node node) {
    int count = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) ++count;
    return count;
}

bool is_xml_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

void Utf8ToUtf16(const unsigned char* bytes, size_t length, char16_t* destination, size_t capacity, size_t* count) {
    size_t written = 0;
    // With no room at all, not even the terminating zero is written.
    if (capacity == 0) {
        if (count) *count = 0;
        return;
    }
    size_t i = 0;
    // Keeps one unit free for the zero: a capacity of 3 holds at most 2 units.
    while (i < length && written + 1 < capacity) {
        unsigned char lead = bytes[i];
        if ((lead & 0xF0) == 0xE0) {
            if (length - i < 3) break;
            // Example: E2 82 AC gives (2<<12)|(2<<6)|0x2C = 0x20AC.
            destination[written++] =
                static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
            i += 3;
        } else if ((lead & 0xE0) == 0xC0) {
            if (length - i < 2) break;
            destination[written++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else {
            // Each stray continuation byte and each byte from 0xF0 up becomes one unit. A byte of
            // 0x80 gives a zero unit, so readers that stop at the first zero see the text end
            // there.
            destination[written++] = static_cast<char16_t>(lead & 0x7F);
            i += 1;
        }
    }
    destination[written] = 0;
    if (count) *count = written;
}

std::u16string StationXmlToUtf16(const char* utf8) {
    return utf8 != nullptr ? platform::utf8_to_utf16(utf8) : std::u16string();
}

CXmlNodeCursor::CXmlNodeCursor(pugi::xml_node element)
    : node_(element.type() == pugi::node_element ? element : pugi::xml_node()), count_(child_count(node_)) {}

CXmlNodeCursor CXmlNodeCursor::OverChildren(pugi::xml_node parent) {
    CXmlNodeCursor c;
    c.parent_ = parent;
    c.item_ = parent.first_child();
    c.index_ = 0;
    c.FetchCurrent();
    return c;
}

void CXmlNodeCursor::FetchCurrent() {
    // A cursor that is in no list has nothing to fetch.
    if (index_ == -1) return;
    node_ = item_.type() == pugi::node_element ? item_ : pugi::xml_node();
    count_ = child_count(node_);
}

void CXmlNodeCursor::Next() {
    if (index_ == -1) return;
    ++index_;
    item_ = item_.next_sibling();
    FetchCurrent();
}

CXmlNodeCursor CXmlNodeCursor::Children() const {
    if (!node_) return CXmlNodeCursor();
    return OverChildren(node_);
}

// The parent's End holds its child count. With 3 children the list cursor stops when Next brings
// its index to 3.
CXmlNodeCursor CXmlNodeCursor::End() const {
    CXmlNodeCursor end;
    end.count_ = count_;
    return end;
}

bool CXmlNodeCursor::NotEqual(const CXmlNodeCursor& end) const { return index_ != -1 && index_ != end.count_; }

std::u16string CXmlNodeCursor::TagName() const {
    if (!node_) return {};
    return StationXmlToUtf16(node_.name());
}

std::u16string CXmlNodeCursor::Attribute(const char16_t* name) const {
    if (!node_ || !name) return {};
    pugi::xml_attribute a = node_.attribute(to_utf8(name).c_str());
    // A missing attribute and an empty one both give an empty string.
    if (!a) return {};
    return StationXmlToUtf16(a.value());
}

std::u16string CXmlNodeCursor::TypedValue() const {
    if (!node_) return {};
    std::u16string text;
    // Iterative walk over the descendants: nesting depth is up to the file, not to the stack.
    pugi::xml_node n = node_.first_child();
    while (n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += StationXmlToUtf16(n.value());
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != node_ && !n.next_sibling()) n = n.parent();
        if (!n || n == node_) break;
        n = n.next_sibling();
    }
    // Only space, tab, CR and LF are trimmed, and inner whitespace stays: "  a b \n" gives "a b".
    size_t begin = 0, end = text.size();
    while (begin < end && is_xml_space(text[begin])) ++begin;
    while (end > begin && is_xml_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

CXmlNodeCursor CXmlNodeCursor::ChildByName(const char16_t* name) const {
    if (!node_ || !name) return CXmlNodeCursor();
    std::string wanted = to_utf8(name);
    CXmlNodeCursor c = OverChildren(node_);
    // Loops on item_ because the list cursor's count is that of the current child, not of the
    // parent.
    for (; c.item_; c.Next()) {
        if (c.node_ && wanted == c.node_.name()) return c;
    }
    return CXmlNodeCursor();
}

CStationXmlDocument::Status CStationXmlDocument::Load(const char16_t* text, size_t units) {
    // The reset comes first, so after a failed load Root finds nothing from an earlier document.
    document_.reset();
    loaded_ = false;
    size_t length = 0;
    while (length < units && text && text[length]) ++length;
    if (length == 0) return kEmpty;
    // No entity or DTD loading exists in the library; the declaration is parsed into the tree only
    // so that it can be refused below.
    const unsigned flags = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;
    pugi::xml_parse_result result = document_.load_buffer(text, length * sizeof(char16_t), flags, pugi::encoding_utf16);
    // Out of memory is kept apart from malformed text so the caller can report it on its own.
    if (result.status == pugi::status_out_of_memory) {
        document_.reset();
        return kOutOfMemory;
    }
    if (!result) {
        document_.reset();
        return kMalformed;
    }
    // pugixml places a document type declaration among the document's top-level nodes.
    for (pugi::xml_node n = document_.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype) {
            document_.reset();
            return kMalformed;
        }
    }
    // A document of only comments or PIs has no element, and it is refused as well.
    if (!document_.document_element()) {
        document_.reset();
        return kMalformed;
    }
    loaded_ = true;
    return kLoaded;
}

CXmlNodeCursor CStationXmlDocument::Root() const {
    if (!loaded_) return CXmlNodeCursor();
    return CXmlNodeCursor(document_.document_element());
}
