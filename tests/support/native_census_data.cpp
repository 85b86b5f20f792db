// The census rows of the data and load classes (LoadVars, XML, XMLNode, SharedObject,
// MovieClipLoader, FileReference, FileReferenceList, Sound), the System, PXExt and ExtendedEvents
// objects, and the host commands the engine answers itself: every row of the fscommand2 table, the
// fscommand commands it runs (fscommand, getURL "FSCommand:") and the getURL schemes it hands to
// the host's messaging and calls. PXExt.command hands every command to the host, which answers
// it: its one row is the native's.
#include <string>
#include <vector>

#include "support/native_census.h"

namespace census {

namespace {

// A row whose cost does not grow with any data.
Row Fixed(const std::string& native, const std::string& why) { return {native, "", why, "", "", 0}; }

// A row whose call's work grows with the data its setup makes.
Row Grows(const std::string& native, const std::string& grows_with, const std::string& looks, const std::string& setup,
          const std::string& call, uint32_t n) {
    return {native, grows_with, looks, setup, call, n};
}

// The sizes of the rows' data: each makes a call that no machine finishes in a millisecond.
constexpr uint32_t kBigText = 1u << 24;
constexpr uint32_t kManyPairs = 1u << 20;
constexpr uint32_t kManyElements = 1u << 14;
constexpr uint32_t kDeep = 1u << 16;
constexpr uint32_t kManyMembers = 65536;
// Arrays hold at most 16,384 elements (the array's limit).
constexpr uint32_t kMostElements = 16384;

// A LoadVars `lv` of {N} variables.
const char kManyVariables[] = "var lv = new LoadVars(); for (var i = 0; i < {N}; i++) lv[\"k\" + i] = \"value\" + i;";
// The request headers of an array: at most 8,192 pairs (the array's limit), each read and kept.
const char kPairsOfAnArray[] =
    "the pairs of an array argument, at most 8,192 (the array's limit), each read and kept: well under a "
    "millisecond";
// A text `s` of {N} pairs "a=1&".
const char kPairs[] = "var s = \"a=1&\"; while (s.length < 4 * {N}) s = s + s;";
// An XML document `x` of {N} elements under a root `r`, each with an attribute and a text, and its
// text `s`.
const char kXmlOfElements[] =
    "var s = \"<e a=\\\"1\\\" id=\\\"i1\\\">t</e>\"; while (s.length < 23 * {N}) s = s + s;"
    "s = \"<r>\" + s + \"</r>\"; var x = new XML(s); var r = x.firstChild;";
// `d`: the innermost of {N} nested elements under a root declaring the prefix "p".
const char kDeepNode[] =
    "var s = \"<a b=\\\"1\\\">\"; while (s.length < 10 * {N}) s = s + s; s = \"<q xmlns:p=\\\"u\\\">\" + s;"
    "var x = new XML(s); var d = x; while (d.firstChild != null) d = d.firstChild;";
// A child added or taken away once script read the parent's childNodes array `a`: the siblings
// stepped to its place, or, once script changed the array itself (the calls below write a slot
// first), the whole new array made apart, before any link changes; then the slots moved after it
// at the speed of memory (at most 16,384 of them), or the new array put in place in one move.
const char kChildrenCharge[] =
    "the child's place found by stepping its siblings from the nearer end (xmlnode.sibling_position) or, in a "
    "full array, the children before it among the first 16,384 (xmlnode.listed_position), or the whole "
    "childNodes array made apart once script changed it (xmlnode.child_array), a step each, before any link "
    "changes (child_array_ready); a call the net stops changes nothing";
// The calls that move a child also walk up the new parent's ancestors for a cycle, a step each, when
// the child has children of its own (one without any is nobody's ancestor).
const char kAncestorsAndChildren[] = "ancestors (for a child with children), and children (once childNodes was read)";
const std::string kAncestorsCharge =
    std::string(
        "a child with children looked for among the new parent's ancestors, a step each "
        "(xmlnode.ancestors); then ") +
    kChildrenCharge;
// The text of a node and everything under it.
const char kSerialised[] =
    "each node written a step, each attribute a step, each name and text escaped and copied by pieces "
    "(xmlnode.serialise); a text the net stops is dropped";
// A parse: the old children taken off, then the tokenizer's walk and the nodes made from it.
const char kParsed[] =
    "each old child taken off a step (xml.old_children); the tokenizer's walk, each item a step (xml.tokens), "
    "each attribute of a start tag a step, its repeated names found by a hash (xml.attributes), a long text "
    "(xml.text), name, value or search by pieces; each element made apart, each attribute set a step "
    "(xml.attribute_members), and linked once whole: a parse the net stops ends between two nodes";
// `census_listed(p, a)`: whether `a` lists `p`'s children in order, as many as a childNodes array
// holds.
const char kListed[] =
    "function census_listed(p, a) { var i = 0; for (var c = p.firstChild; c != null && i < 16384; c = c.nextSibling)"
    " { if (a[i] != c) return false; i++; } return a.length == i; }";
// {N} children under `x`, whose childNodes array `a` script read, and an element `e` of no parent.
const std::string kReadChildren =
    std::string(kListed) +
    " var x = new XML(); for (var i = 0; i < {N}; i++) x.appendChild(x.createElement(\"e\")); var a = x.childNodes;"
    " var e = x.createElement(\"e\");";
// What a stopped move of `e` leaves: `e` where it was, and `a` listing `x`'s children.
std::string EStays(const std::string& where) {
    return "trace(" + where + " && census_listed(x, a) ? \"whole\" : \"moved or half made\");";
}

// `row`, whose data the childNodes array's limit caps (Row::capped), with the script that traces
// "whole" after its call was stopped.
Row Capped(Row row, const std::string& left) {
    row.capped = true;
    row.left = left;
    return row;
}
// The listener slots of a FileReference or FileReferenceList: a listener is found by the table of its
// first slot and a free slot by the lowest one kept, so only the slots past them are walked, each
// added by a call of its own.
const char kListenerSlots[] =
    "the slots past a listener's first or the lowest free one, each added by a call of its own, a step of memory "
    "speed each";
// A shared object `so` of {N} members.
const char kSharedMembers[] =
    "var so = SharedObject.getLocal(\"census\"); for (var i = 0; i < {N}; i++) so.data[\"k\" + i] = \"value\" + i;";
// A shared object `so` of {N} members, each the same text of a kilobyte: a store of {N} values and
// as many kilobytes. At most 65,535 (the store's count of an object's members).
const char kStoredMembers[] =
    "var so = SharedObject.getLocal(\"census\"); var t = \"x\"; while (t.length < 1024) t = t + t;"
    "for (var i = 0; i < {N}; i++) so.data[\"k\" + i] = t;";
constexpr uint32_t kMostStoredMembers = 65535;

// The commands that hand their arguments to the host: each argument was pushed by an action of its
// own, which the bound counted; what the bridge does with their texts is beside this.
const char kArgumentsReason[] = "its arguments are as many as the actions that pushed them, each counted by the bound";

// The loads: a request made joins the queue at its kept tail, at the same cost however many
// requests wait.
// A load's URL: its bytes resolved and kept with the request.
const char kUrlCharge[] = "the URL's bytes resolved and kept";

// A linkage name: copied off the stack, and hashed by each displayed movie's table of exports.
const char kLinkageNameCharge[] =
    "the name copied off the stack by pieces that look at the net (value_to_cstring's meter; a copy it stops "
    "leaves the sound as it was), and hashed once for the tables of every displayed movie by a pass that looks at "
    "the net (sound_find_export; a hash it ends finds nothing and leaves the sound as it was)";

// A getURL text handed to the host's messaging or calls: the whole URL copied off the stack.
const char kCopiedUrlCharge[] =
    "the URL copied off the stack by pieces that look at the net (value_to_cstring's meter; a copy it stops hands "
    "nothing to the host)";

// A command the engine runs itself: the command's and its argument's texts copied off the stack.
Row EngineCommand(const std::string& native, const std::string& reason) {
    return Looping(
        GrowsWithArguments(Fixed(native, reason), "the command's and its argument's bytes",
                           "the texts copied off the stack by pieces that look at the net (value_to_cstring's "
                           "meter; a copy it stops runs no command)"),
        "value.cstring_copy");
}

// A command whose texts the host bridge hands on, and whose last names the clip that takes the
// host's answer (the call built from the name gives each a text of N bytes).
Row BridgeCommand(const std::string& native) {
    return Looping(
        GrowsWithArguments(Fixed(native, kArgumentsReason), "the bytes of the texts handed to the host",
                           "each text handed to the host by reference, its record measuring at most 64 KB of it "
                           "(an older host's callbacks get it converted by pieces that look at the net); "
                           "the walk of the target path naming the clip that takes the answer, which looks at the "
                           "net (target_resolve_display's PathWalk; a walk it ends sets nothing)"),
        "target.path_walk");
}

// The commands that hand their texts to the host by reference: the bridge sums their kept lengths,
// and what the host reads of them is the host's.
const char kHandedToTheHost[] =
    "its texts handed to the host by reference, their kept lengths summed; an older host's callbacks get them "
    "measured and converted by pieces that look at the net (ConvertedArguments; a conversion it ends reaches no "
    "host)";

const char kQueueReason[] =
    "one request made, its URL kept by reference, joining the queue at its kept tail in constant time "
    "(request_create); the URL is resolved and its file read later, by the loads' own loop";

}  // namespace

std::vector<Row> DataRows() {
    std::vector<Row> rows = {
        // --- LoadVars ---
        Fixed("LoadVars.prototype.addRequestHeader", kPairsOfAnArray),
        Looping(Grows("LoadVars.prototype.decode", "text bytes and pairs",
                      "the decode's walk of the bytes and pairs, each byte unescaped and each name=value pair set",
                      std::string(kPairs) + " var lv = new LoadVars();", "lv.decode(s);", kManyPairs),
                "variables.decode"),
        Fixed("LoadVars.prototype.getBytesLoaded", "reads one counter"),
        Fixed("LoadVars.prototype.getBytesTotal", "reads one counter"),
        Fixed("LoadVars.prototype.load", kQueueReason),
        Looping(
            Grows("LoadVars.prototype.send", "variables", "each pair written into the body (variables_encode's meter)",
                  kManyVariables, "lv.send(\"census.txt\", \"_self\", \"POST\");", kManyMembers),
            "variables.encode"),
        Looping(Grows("LoadVars.prototype.sendAndLoad", "variables",
                      "each pair written into the body (variables_encode's meter)",
                      std::string(kManyVariables) + " var into = new LoadVars();",
                      "lv.sendAndLoad(\"census.txt\", into, \"POST\");", kManyMembers),
                "variables.encode"),
        Looping(Grows("LoadVars.prototype.toString", "variables", "each pair written (variables_encode's meter)",
                      kManyVariables, "lv.toString();", kManyMembers),
                "variables.encode"),
        Looping(
            Grows("LoadVars.prototype.onData", "text bytes and pairs", "the decode it calls (LoadVars.decode's walk)",
                  std::string(kPairs) + " var lv = new LoadVars();", "lv.onData(s);", kManyPairs),
            "variables.decode"),

        // --- XMLNode ---
        Looping(Capped(Grows("XMLNode.prototype.appendChild", kAncestorsAndChildren, kAncestorsCharge, kReadChildren,
                             "a[0] = a[0]; x.appendChild(e);", kMostElements),
                       EStays("e.parentNode == null")),
                "xmlnode.child_array"),
        Looping(Grows("XMLNode.prototype.cloneNode", "nodes and attributes",
                      "each node copied a step (xmlnode.clone), each of its attributes a step, a long name compared "
                      "and copied by pieces (xmlnode.clone_attributes); a copy the net stops is dropped whole",
                      kXmlOfElements, "x.cloneNode(true);", kManyElements),
                "xmlnode.clone"),
        Looping(Grows("XMLNode.prototype.getNamespaceForPrefix", "ancestors, and the prefix's bytes",
                      "the key (\"xmlns:\" and the prefix) copied and hashed once by pieces, then each ancestor's "
                      "attributes looked up by it, a step each, a long key compared by pieces "
                      "(xmlnode.namespace_ancestors)",
                      kDeepNode, "d.getNamespaceForPrefix(\"p\");", kDeep),
                "xmlnode.namespace_ancestors"),
        Looping(Grows("XMLNode.prototype.getPrefixForNamespace", "ancestors and their attributes",
                      "each ancestor and each of its attributes read a step, a long value compared with the uri and "
                      "the prefix copied by pieces (xmlnode.prefix_ancestors)",
                      kDeepNode, "d.getPrefixForNamespace(\"u\");", kDeep),
                "xmlnode.prefix_ancestors"),
        Fixed("XMLNode.prototype.hasChildNodes", "reads one link"),
        Looping(Capped(Grows("XMLNode.prototype.insertBefore", kAncestorsAndChildren, kAncestorsCharge, kReadChildren,
                             "a[0] = a[0]; x.insertBefore(e, x.firstChild);", kMostElements),
                       EStays("e.parentNode == null")),
                "xmlnode.child_array"),
        Looping(Capped(Grows("XMLNode.prototype.removeNode", "children (once childNodes was read)", kChildrenCharge,
                             kReadChildren + " x.insertBefore(e, x.firstChild);", "a[0] = a[0]; e.removeNode();",
                             kMostElements),
                       EStays("e.parentNode == x && x.firstChild == e")),
                "xmlnode.child_array"),
        Looping(Grows("XMLNode.prototype.toString", "nodes, attributes and text bytes", kSerialised, kXmlOfElements,
                      "r.toString();", kManyElements),
                "xmlnode.serialise"),
        Fixed("XMLNode.prototype.attributes", "hands out the node's attributes object"),
        Looping(
            Capped(Grows("XMLNode.prototype.childNodes", "children",
                         "the array made apart, each child a step (xmlnode.child_array); a walk the net ends leaves "
                         "the node no array, and the next read makes a whole one",
                         std::string(kListed) + " var x = new XML(); for (var i = 0; i < {N}; i++) "
                                                "x.appendChild(x.createElement(\"e\"));",
                         "x.childNodes;", kMostElements),
                   "trace(census_listed(x, x.childNodes) ? \"whole\" : \"half made\");"),
            "xmlnode.child_array"),
        Fixed("XMLNode.prototype.firstChild", "reads one link"),
        Fixed("XMLNode.prototype.lastChild", "reads one link"),
        Looping(Grows("XMLNode.prototype.localName", "name bytes",
                      "the name's bytes searched for its colon by pieces (xmlnode.name_colon), the part after it "
                      "copied by pieces",
                      "var n = \"abcdefghijklmnop\"; while (n.length < {N}) n = n + n; n = \"p:\" + n; var e = new "
                      "XML().createElement(n);",
                      "e.localName;", kBigText),
                "xmlnode.name_colon"),
        Looping(Grows("XMLNode.prototype.namespaceURI", "ancestors, and the name's bytes",
                      "the name's prefix found and copied by pieces (xmlnode.name_colon), then looked up as "
                      "getNamespaceForPrefix does (xmlnode.namespace_ancestors)",
                      "var s = \"<q xmlns:p=\\\"u\\\">\"; for (var i = 0; i < {N}; i++) s += \"<a b=\\\"1\\\">\";"
                      " s += \"<p:z>\"; var x = new XML(s); var d = x; while (d.firstChild != null) d = d.firstChild;",
                      "d.namespaceURI;", kDeep),
                "xmlnode.namespace_ancestors"),
        Fixed("XMLNode.prototype.nextSibling", "reads one link"),
        Fixed("XMLNode.prototype.nodeName", "reads or replaces one text reference"),
        Fixed("XMLNode.prototype.nodeType", "reads one field"),
        Fixed("XMLNode.prototype.nodeValue", "reads or replaces one text reference"),
        Fixed("XMLNode.prototype.parentNode", "reads one link"),
        Looping(Grows("XMLNode.prototype.prefix", "name bytes",
                      "the name's bytes searched for its colon by pieces (xmlnode.name_colon), the part before it "
                      "copied by pieces",
                      "var n = \"abcdefghijklmnop\"; while (n.length < {N}) n = n + n; n += \":p\";"
                      " var e = new XML().createElement(n);",
                      "e.prefix;", kBigText),
                "xmlnode.name_colon"),
        Fixed("XMLNode.prototype.previousSibling", "reads one link"),

        // --- XML ---
        Fixed("XML.prototype.addRequestHeader", kPairsOfAnArray),
        Fixed("XML.prototype.createElement", "makes one node around a text it keeps"),
        Fixed("XML.prototype.createTextNode", "makes one node around a text it keeps"),
        Fixed("XML.prototype.getBytesLoaded", "reads one counter"),
        Fixed("XML.prototype.getBytesTotal", "reads one counter"),
        Fixed("XML.prototype.load", kQueueReason),
        Looping(Grows("XML.prototype.parseXML", "text bytes, nodes and attributes, entities, the old children", kParsed,
                      std::string(kXmlOfElements) + " var y = new XML();", "y.parseXML(s);", kManyElements),
                "xml.tokens"),
        Looping(Grows("XML.prototype.send", "nodes, attributes and text bytes",
                      std::string("the document written as text: ") + kSerialised, kXmlOfElements,
                      "x.send(\"census.txt\");", kManyElements),
                "xmlnode.serialise"),
        Looping(Grows("XML.prototype.sendAndLoad", "nodes, attributes and text bytes",
                      std::string("the document written as text: ") + kSerialised,
                      std::string(kXmlOfElements) + " var y = new XML();", "x.sendAndLoad(\"census.txt\", y);",
                      kManyElements),
                "xmlnode.serialise"),
        Looping(Grows("XML.prototype.toString", "nodes, attributes and text bytes", kSerialised, kXmlOfElements,
                      "x.toString();", kManyElements),
                "xmlnode.serialise"),
        Looping(Grows("XML.prototype.onData", "text bytes, nodes and attributes",
                      std::string("the parse it asks for: ") + kParsed,
                      std::string(kXmlOfElements) + " var y = new XML();", "y.onData(s);", kManyElements),
                "xml.tokens"),
        Looping(Grows("XML.prototype.idMap", "nodes",
                      "each node visited a step the first time the map is made, a long id hashed and copied by "
                      "pieces (xml.id_map); a map the net stops is dropped",
                      kXmlOfElements, "x.idMap;", kManyElements),
                "xml.id_map"),
        Fixed("XML.prototype.status", "reads one field"),
        Fixed("XML.prototype.type", "reads or sets one mode from a word"),
        Fixed("XML.prototype.xmlDecl", "reads or replaces one text reference"),
        Fixed("XML.prototype.docTypeDecl", "reads or replaces one text reference"),

        // --- SharedObject ---
        Looping(
            Grows("SharedObject.getLocal", "the name's bytes",
                  "the name copied into the key, hashed, compared with the open key of its hash (an index finds it, "
                  "whatever the number open) and looked over and converted as the host's key, each by pieces; a "
                  "name the host holds nothing under is one look, a stored one a file read whose walk steps each value",
                  "var n = \"x\"; while (n.length < {N}) n = n + n; SharedObject.getLocal(n);",
                  "SharedObject.getLocal(n);", kBigText),
            "sharedobject.key"),
        Looping(Grows("SharedObject.prototype.clear", "members",
                      "the data takes an empty table at once; the old one's members are let go a step each (those "
                      "left when the net stops wait on the shared object)",
                      kSharedMembers, "so.clear();", kManyMembers),
                "sharedobject.clear"),
        Looping(Grows("SharedObject.prototype.flush", "values stored and their bytes",
                      "two walks of the stored form (measured, then written), each value and each member a step, a "
                      "text a step by pieces; the blob hashed by pieces, then handed to the host",
                      kStoredMembers, "so.flush();", kMostStoredMembers),
                "sharedobject.store_measure"),
        Looping(
            Grows("SharedObject.prototype.getSize", "values stored and their bytes, nested objects among them",
                  "the walk that measures the stored form, each value and each member a step, a text a step by pieces",
                  kStoredMembers, "so.getSize();", kMostStoredMembers),
            "sharedobject.store_measure"),
        Fixed("SharedObject.prototype.data", "hands out the data object"),

        // --- MovieClipLoader ---
        Fixed("MovieClipLoader.prototype.addListener", "five listener slots at most"),
        Fixed("MovieClipLoader.prototype.getProgress", "reads a clip's two counters"),
        Fixed("MovieClipLoader.prototype.loadClip", kQueueReason),
        Fixed("MovieClipLoader.prototype.removeListener", "five listener slots at most"),
        Fixed("MovieClipLoader.prototype.unloadClip",
              "empties one clip; what it drops was made by script, a row of its own"),
        Fixed("MovieClipLoader.prototype._listeners", "hands out the listener array"),

        // --- FileReference and FileReferenceList ---
        Fixed("flash.net.FileReference.prototype.addListener", kListenerSlots),
        Fixed("flash.net.FileReference.prototype.removeListener", kListenerSlots),
        Fixed("flash.net.FileReference.prototype.browse", "takes the text of a list's first element"),
        Fixed("flash.net.FileReference.prototype.upload",
              "reads the chosen file of the content's folder into the form, by the host's file layer as any file read "
              "(its size is the file's, not data the script makes)"),
        Fixed("flash.net.FileReference.prototype.download", kQueueReason),
        Fixed("flash.net.FileReference.prototype.cancel", "does nothing"),
        Fixed("flash.net.FileReference.prototype.name", "reads one text reference"),
        Fixed("flash.net.FileReference.prototype.size", "reads one counter"),
        Fixed("flash.net.FileReference.prototype.creationDate", "gives undefined"),
        Fixed("flash.net.FileReference.prototype.creator", "gives undefined"),
        Fixed("flash.net.FileReference.prototype.modificationDate", "gives undefined"),
        Fixed("flash.net.FileReference.prototype.type", "gives undefined"),
        Fixed("flash.net.FileReferenceList.prototype.addListener", kListenerSlots),
        Fixed("flash.net.FileReferenceList.prototype.removeListener", kListenerSlots),
        Looping(Grows("flash.net.FileReferenceList.prototype.browse", "list length", "each FileReference made",
                      "var fl = new flash.net.FileReferenceList(); var names = []; for (var i = 0; i < {N}; i++) "
                      "names.push(\"f\" + i);",
                      "fl.browse(names);", kMostElements),
                "filereference.list_browse"),
        Fixed("flash.net.FileReferenceList.prototype.fileList", "hands out the list's Array"),

        // --- Sound ---
        Looping(GrowsWithArguments(Fixed("Sound.prototype.attachSound", "looks one exported name up"),
                                   "the name's bytes", kLinkageNameCharge),
                "value.cstring_copy"),
        Fixed("Sound.prototype.getBytesLoaded", "reads one counter"),
        Fixed("Sound.prototype.getBytesTotal", "reads one counter"),
        Fixed("Sound.prototype.getPan", "no device: gives undefined"),
        Fixed("Sound.prototype.getTransform", "no device: gives undefined"),
        Fixed("Sound.prototype.getVolume", "reads one setting"),
        Fixed("Sound.prototype.loadSound", kQueueReason),
        Fixed("Sound.prototype.setPan", "no device: does nothing"),
        Fixed("Sound.prototype.setTransform", "no device: does nothing"),
        Fixed("Sound.prototype.setVolume", "sets one setting"),
        Fixed("Sound.prototype.start", "hands one sound to the host"),
        Looping(GrowsWithArguments(Fixed("Sound.prototype.stop", "tells the host to stop"), "the name's bytes",
                                   kLinkageNameCharge),
                "value.cstring_copy"),
        Fixed("Sound.prototype.duration", "reads one field"),
        Fixed("Sound.prototype.position", "reads one field"),

        // --- The constructors: each makes one object and sets its few fields ---
        Fixed("LoadVars", "a new object with its fixed fields"),
        Looping(GrowsWithArguments(Fixed("XML", "a new document"), "the text it is given",
                                   std::string("the text parsed as parseXML parses it, once for the object "
                                               "constructed and once for the plain call the census plays (its text "
                                               "of one long run, xml.text): ") +
                                       kParsed),
                "xml.text"),
        Fixed("XMLNode", "a new node keeping its name or text by reference"),
        Fixed("SharedObject", "a new object; getLocal does the work"),
        Fixed("MovieClipLoader", "a new object and its listener array"),
        Fixed("Sound", "a new object bound to one clip"),
        Fixed("flash.net.FileReference", "a new object with its fixed fields"),
        Fixed("flash.net.FileReferenceList", "a new object and its empty list"),
        Fixed("PXExt.command RunKPXViewer", "one program started by the host: its name and argument handed over"),

        // --- System, PXExt, ExtendedEvents ---
        Fixed("System.__resolve", "makes the capabilities object, a fixed set of members"),
        Fixed("System.useCodepage", "reads or sets one flag"),
        Fixed("PXExt.capabilities.language",
              "reads or sets one language index (System.capabilities is the same object)"),
        Fixed("PXExt.__resolve", "makes the capabilities object, a fixed set of members"),
        Looping(
            Grows("PXExt.command", "argument bytes",
                  "the command and its text copied off the stack by pieces that look at the net (value_to_cstring's "
                  "meter; a copy it stops hands nothing to the host), then handed to the host, whose record measures "
                  "at most 64 KB of each; an older host's callbacks get them measured and converted by pieces that "
                  "look at the net (content_to_wide, content_to_native; a conversion it ends reaches no host)",
                  "var s = \"0123456789abcdef\"; while (s.length < {N} * 16) s = s + s;",
                  "PXExt.command(\"NOTHING\", s);", (kBigText / 16)),
            "value.cstring_copy"),
        Fixed("PXExt.addAsset", "one content file read as an asset; its tags are parsed by the loader's own loop"),
        Fixed("PXExt.loadBitmapData",
              "decodes one file of the content's folder into a bitmap: the pixels are the file's, decoded by "
              "the codec's loop"),
        Fixed("PXExt.saveBitmapData", "the host class keeps no image encoder: nothing is encoded or written"),
        Looping(Grows("PXExt.createBitmapData16", "pixels", "the fill's walk of the rows of pixels", "var h = {N};",
                      "PXExt.createBitmapData16(1024, h, 0);", 2880),
                "bitmap.new_pixels"),
        Fixed("PXExt.createBitmapDataFromFile",
              "one file of the content's folder decoded; its pixels are the file's (the image adopted whole, "
              "none copied)"),
        Fixed("PXExt.setLoadImageSize", "sets two numbers"),
        Fixed("PXExt.doGC", "asks for a collection at the next step; the collection is the heap's own work"),
        Fixed("PXExt.setClipRect", "sets one rectangle"),
        Fixed("PXExt.disableFocusMoveByKey", "reads or sets one flag"),
        Fixed("PXExt.breakByWord", "reads or sets one flag"),
        Fixed("PXExt.clearThinLine", "reads or sets one flag"),
        Fixed("PXExt.bitmapDataDrawQuality", "reads or sets one setting"),
        Fixed("PXExt.noDelayLoadMovie", "reads or sets one flag"),
        Fixed("PXExt.cursorBlinkRate", "reads or sets one setting"),
        Fixed("PXExt.showCursorOfDynamicText", "reads or sets one flag"),
        Fixed("PXExt.frameRate", "reads or sets the frame interval"),
        Fixed("PXExt.cacheAsBitmapType", "reads or sets one setting"),

        // --- fscommand (and getURL "FSCommand:") commands the engine runs itself ---
        EngineCommand("fscommand setVolume",
                      "the text searched for \"vol=\" and the number after it handed to the host, the search and "
                      "the digits looking at the net"),
        EngineCommand("fscommand startVibration", "hands two numbers of a text cut at a fixed length to the host"),
        EngineCommand("fscommand stopVibration", "one host call"),
        EngineCommand("fscommand getDate", "sets a few variables of the root"),
        EngineCommand("fscommand setHighQuality",
                      "sets one setting, the digits of its number read looking at the net (parse_atoi_text)"),
        EngineCommand("fscommand setQuality", "sets one setting"),
        EngineCommand("fscommand setDefaultButton",
                      "sets one setting, the clip its path names found by a walk that looks at the net "
                      "(target_resolve_display's PathWalk)"),
        EngineCommand("fscommand getCall", "sets four variables of the root"),
        EngineCommand("fscommand getSMF", "sets a few variables of the root"),
        EngineCommand("fscommand cancelDownload", "ends the oldest request, at the head of the queue"),
        Looping(
            Grows("fscommand *", "the command's name and argument bytes",
                  "any other command handed to the host: its texts copied off the stack by pieces that look at the "
                  "net (value_to_cstring's meter; a copy it stops hands nothing to the host), the host's record "
                  "measuring at most 64 KB of each; an older host's callbacks get them measured and converted by "
                  "pieces that look at the net (content_to_wide, content_to_native; a conversion it ends reaches no "
                  "host)",
                  "var s = \"x\"; while (s.length < {N}) s = s + s;", "fscommand(\"census\", s);", kBigText),
            "value.cstring_copy"),
        // --- getURL schemes handed to the host ---
        Looping(
            GrowsWithArguments(Fixed("getURL sms://",
                                     "a text cut at a fixed length handed to the host's messaging, its recipient and "
                                     "text decoded from UTF-8 within the cut"),
                               "the URL's bytes", kCopiedUrlCharge),
            "value.cstring_copy"),
        Looping(GrowsWithArguments(
                    Fixed("getURL tel://", "one number handed to the host's calls"), "the number's bytes",
                    kCopiedUrlCharge + std::string(", and the number decoded whole from UTF-8 for a host that "
                                                   "places calls")),
                "value.cstring_copy"),

        Looping(
            Grows("getURL *", "the clip's variables sent with GET or POST",
                  "a load of any other URL into a level or clip: the variables' encoding (variables_encode's meter)",
                  "for (var i = 0; i < {N}; i++) _root[\"v\" + i] = \"value\" + i;",
                  "getURL(\"x.txt\", \"_level1\", \"GET\");", kManyMembers),
            "variables.encode"),
        Looping(
            Grows("getURL javascript:", "the URL's and the window's bytes",
                  "a URL that loads nothing (javascript: among them) handed to the host's URL opening: its texts "
                  "copied off the stack by pieces that look at the net (value_to_cstring's meter; a copy it stops "
                  "opens nothing), the host's record measuring at most 64 KB of each",
                  "var s = \"x\"; while (s.length < {N}) s = s + s; s = \"javascript:\" + s;", "getURL(s);", kBigText),
            "value.cstring_copy"),

        // --- The data interface the program's host class installs ---
        Grows("pellux_DataInterface", "records asked times fields named (at most 4,096 records of 40 fields)",
              "the host's loop over the records and fields, each one call of the application's callbacks; its "
              "arguments are cut to fixed buffers",
              "", "pellux_DataInterface(\"R\", \"P.*.count\", \"n\", \"\", 0, 0, \"R\");", 0),

        // --- fscommand2 ---
        Looping(Grows("fscommand2 Escape", "text bytes", "each byte walked and written (as escape)",
                      "var s = \"a b&c d=e f/g\"; while (s.length < {N}) s = s + s;",
                      "fscommand2(\"Escape\", s, \"out\");", 1u << 22),
                "url.encode"),
        Fixed("fscommand2 ExtendBacklightDuration", "hands one number to the host"),
        Fixed("fscommand2 FullScreen", "hands one flag to the host"),
        Fixed("fscommand2 Get", kHandedToTheHost),
        Fixed("fscommand2 GetBatteryLevel", "one host call"),
        Fixed("fscommand2 GetCallerInfo", "one host call, two variables set"),
        Fixed("fscommand2 GetDateDay", "reads the host's date"),
        Fixed("fscommand2 GetDateMonth", "reads the host's date"),
        Fixed("fscommand2 GetDateWeekday", "reads the host's date"),
        Fixed("fscommand2 GetDateYear", "reads the host's date"),
        Fixed("fscommand2 GetDevice", "one host call, one variable set"),
        Fixed("fscommand2 GetDeviceID", "one host call, one variable set"),
        Fixed("fscommand2 GetFreePlayerMemory", "reads the heap's counters"),
        Fixed("fscommand2 GetLanguage", "one host call, one variable set"),
        Fixed("fscommand2 GetLocaleLongDate", "one host call, one variable set"),
        Fixed("fscommand2 GetLocaleShortDate", "one host call, one variable set"),
        Fixed("fscommand2 GetLocaleTime", "one host call, one variable set"),
        Fixed("fscommand2 GetMaxBatteryLevel", "one host call"),
        Fixed("fscommand2 GetMaxSignalLevel", "one host call"),
        Fixed("fscommand2 GetMaxVolumeLevel", "one host call"),
        Fixed("fscommand2 GetNetworkConnectionName", "one host call, one variable set"),
        Fixed("fscommand2 GetNetworkConnectStatus", "one host call"),
        Fixed("fscommand2 GetNetworkGeneration", "one host call"),
        Fixed("fscommand2 GetNetworkName", "one host call, one variable set"),
        Fixed("fscommand2 GetNetworkRequestStatus", "one host call"),
        Fixed("fscommand2 GetNetworkStatus", "one host call"),
        Fixed("fscommand2 GetPlatform", "one host call, one variable set"),
        Fixed("fscommand2 GetPowerSource", "one host call"),
        Fixed("fscommand2 GetSignalLevel", "one host call"),
        Fixed("fscommand2 GetTimeHours", "reads the host's date"),
        Fixed("fscommand2 GetTimeMinutes", "reads the host's date"),
        Fixed("fscommand2 GetTimeSeconds", "reads the host's date"),
        Fixed("fscommand2 GetTimeZoneOffset", "one host call"),
        Fixed("fscommand2 GetTotalPlayerMemory", "reads the heap's budget"),
        BridgeCommand("fscommand2 GetVars"),
        Fixed("fscommand2 GetVolumeLevel", "one host call"),
        Fixed("fscommand2 Quit", "one host call"),
        Fixed("fscommand2 ResetSoftKeys", "one host call"),
        Fixed("fscommand2 Send", kHandedToTheHost),
        Fixed("fscommand2 Set", kHandedToTheHost),
        Looping(Grows("fscommand2 SetFocusRectColor", "the digits of its three numbers",
                      "the walk of the digits (parse_atoi_text's meter; a walk it stops leaves the colour as it was); "
                      "the focus rectangle marked for the next render, which redraws it",
                      "var s = \"1\"; while (s.length < {N}) s = s + s;",
                      "fscommand2(\"SetFocusRectColor\", s, \"0\", \"0\");", kBigText),
                "number.leading_digits"),
        Looping(Grows("fscommand2 SetInputTextType", "fields bound to the variable, and its name",
                      "the walk of the bound fields under a WorkMeter, their types set once it is through; the "
                      "name looked up",
                      "var v = \"1\"; for (var i = 0; i < {N}; i++) { _root.createTextField(\"f\" + i, i + 1, 0, 0, "
                      "10, 10); _root[\"f\" + i].variable = \"v\"; }",
                      "fscommand2(\"SetInputTextType\", \"v\", \"Numeric\");", kMostElements),
                "textfield.bound_input_types"),
        Fixed("fscommand2 SetQuality", "sets one setting"),
        Fixed("fscommand2 SetSoftKeys", kHandedToTheHost),
        Fixed("fscommand2 SetVars", kHandedToTheHost),
        Fixed("fscommand2 StartVibrate", "does nothing"),
        Fixed("fscommand2 StopVibrate", "does nothing"),
        Looping(Grows("fscommand2 Unescape", "text bytes", "each byte walked (as unescape)",
                      "var s = \"%41%20%42%43\"; while (s.length < {N}) s = s + s;",
                      "fscommand2(\"Unescape\", s, \"out\");", kBigText),
                "url.decode"),
    };
    return rows;
}

}  // namespace census
