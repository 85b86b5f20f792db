// The script side of flash.external.ExternalInterface: the XML invoke protocol between content and
// its host, value encoding to XML and to script text and back, and the callback table that hosts
// reach through PXS_EnableEICallback and PXS_InvokeCallback.
//
// Compiled at build time into the engine's constant data and run once per player, the first time
// content reads a member of ExternalInterface that does not exist yet (externalinterface_resolve),
// with `this` being _global. It only adds members the object does not have yet, so content that
// replaced one keeps its own.
//
// The engine defines none of the host hooks the protocol calls (available, _objectID, _evalJS,
// _callOut, _addCallback): they read undefined, so call answers null and addCallback false until
// a host switches to the callback table with _enableEICallback.
//
// The natives _jsQuoteString, _escapeXML and _unescapeXML come with the object.

(function() {
    var EI = _global.flash.external.ExternalInterface;
    if (typeof EI != "object") return;

    function define(name, value) {
        if (EI[name] === undefined) EI[name] = value;
    }

    // --- Values as XML ---------------------------------------------------------------------------

    define("_toXML", function(value) {
        var kind = typeof value;
        if (kind == "string") return "<string>" + EI._escapeXML(value) + "</string>";
        if (kind == "undefined") return "<undefined/>";
        if (kind == "number") return "<number>" + value + "</number>";
        if (value === null) return "<null/>";
        if (kind == "boolean") return value ? "<true/>" : "<false/>";
        if (value instanceof Date) return "<date>" + value.getTime() + "</date>";
        // Anything with a numeric length goes as an array (String objects too).
        if (value instanceof Array || (kind == "object" && typeof value.length == "number")) {
            return EI._arrayToXML(value);
        }
        if (kind == "object") return EI._objectToXML(value);
        return "<null/>";
    });

    define("_arrayToXML", function(a) {
        var s = "<array>";
        for (var i = 0; i < a.length; i++) {
            s += "<property id=\"" + i + "\">" + EI._toXML(a[i]) + "</property>";
        }
        return s + "</array>";
    });

    define("_objectToXML", function(o) {
        var s = "<object>";
        for (var name in o) {
            s += "<property id=\"" + name + "\">" + EI._toXML(o[name]) + "</property>";
        }
        return s + "</object>";
    });

    // The call's arguments after the function name (index 0), as one arguments element.
    define("_argumentsToXML", function(args) {
        var s = "<arguments>";
        for (var i = 1; i < args.length; i++) s += EI._toXML(args[i]);
        return s + "</arguments>";
    });

    // The text of a value element: its first child as text, entities decoded; an element without
    // content holds the empty text.
    function textOf(node) {
        var text = node.firstChild;
        return text == null ? "" : EI._unescapeXML(text.toString());
    }

    // Element names are compared with their case: <TRUE/> is no boolean.
    define("_toAS", function(node) {
        var kind = node.nodeName;
        if (kind == "number") return Number(textOf(node));
        if (kind == "string") return textOf(node);
        if (kind == "false") return false;
        if (kind == "true") return true;
        if (kind == "null") return null;
        if (kind == "undefined") return undefined;
        if (kind == "date") return new Date(Number(textOf(node)));
        if (kind == "array") return EI._arrayToAS(node);
        if (kind == "object") return EI._objectToAS(node);
        return undefined;
    });

    define("_arrayToAS", function(node) {
        var a = [];
        var children = node.childNodes;
        for (var i = 0; i < children.length; i++) {
            var p = children[i];
            a[Number(p.attributes.id)] = EI._toAS(p.firstChild);
        }
        return a;
    });

    define("_objectToAS", function(node) {
        var o = {};
        var children = node.childNodes;
        for (var i = 0; i < children.length; i++) {
            var p = children[i];
            o[p.attributes.id] = EI._toAS(p.firstChild);
        }
        return o;
    });

    define("_argumentsToAS", function(node) {
        var a = [];
        var children = node.childNodes;
        for (var i = 0; i < children.length; i++) a.push(EI._toAS(children[i]));
        return a;
    });

    // --- Values as script text -------------------------------------------------------------------

    define("_toJS", function(value) {
        var kind = typeof value;
        if (kind == "string") return "\"" + EI._jsQuoteString(value) + "\"";
        if (value instanceof Array) return EI._arrayToJS(value);
        if (value instanceof Date) return "new Date(" + value.getTime() + ")";
        if (kind == "object" && value !== null) return EI._objectToJS(value);
        return String(value);
    });

    define("_arrayToJS", function(a) {
        var s = "[";
        for (var i = 0; i < a.length; i++) {
            if (i > 0) s += ",";
            s += EI._toJS(a[i]);
        }
        return s + "]";
    });

    define("_objectToJS", function(o) {
        var s = "({";
        var first = true;
        for (var name in o) {
            if (!first) s += ",";
            first = false;
            s += name + ":" + EI._toJS(o[name]);
        }
        return s + "})";
    });

    // --- Calls -----------------------------------------------------------------------------------

    define("_callbacks", []);

    define("addCallback", function(functionName, instance, method) {
        if (EI.available !== true) return false;
        EI._callbacks[functionName] = function() {
            return method.apply(instance, arguments);
        };
        var added = EI._addCallback(functionName);
        if (added) {
            EI._evalJS("__flash__addCallback(" + EI._objectID + ", \"" + EI._jsQuoteString(functionName) + "\");");
        }
        return added;
    });

    define("call", function(functionName) {
        if (EI.available !== true) return null;
        var jsArgs = [];
        for (var i = 1; i < arguments.length; i++) jsArgs.push(EI._toJS(arguments[i]));
        var reply = EI._evalJS("try { " + EI._objectID + ".SetReturnValue(__flash__toXML(" + functionName + "(" +
                               jsArgs.join(",") + "))); } catch (e) { " + EI._objectID +
                               ".SetReturnValue(\"<undefined/>\"); }");
        if (reply == null) {
            reply = EI._callOut("<invoke name=\"" + EI._escapeXML(functionName) + "\" returntype=\"xml\">" +
                                EI._argumentsToXML(arguments) + "</invoke>");
        }
        if (reply == null) return null;
        var doc = new XML();
        doc.ignoreWhite = true;
        doc.parseXML(reply);
        return EI._toAS(doc.firstChild);
    });

    // A call from the host: `request` is an invoke element; the answer is in the form it asks for.
    define("_callIn", function(instance, method, request) {
        var doc = new XML();
        doc.ignoreWhite = true;
        doc.parseXML(request);
        var invoke = doc.firstChild;
        var args = [];
        if (invoke != null) {
            for (var c = invoke.firstChild; c != null; c = c.nextSibling) {
                if (c.nodeName == "arguments") {
                    args = EI._argumentsToAS(c);
                    break;
                }
            }
        }
        var result = method.apply(instance, args);
        if (invoke != null && invoke.attributes.returntype == "javascript") return EI._toJS(result);
        return EI._toXML(result);
    });

    // Switches to callbacks that a host invokes by name through the native-extension API: each
    // registered name holds a function that applies the method to its instance.
    define("_enableEICallback", function() {
        EI._callbacks = {};
        EI.addCallback = function(functionName, instance, method) {
            EI._callbacks[functionName] = function() {
                return method.apply(instance, arguments);
            };
            return true;
        };
    });
})();
