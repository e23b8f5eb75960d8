// The page's two ways out: the program's bridge ("JSObject") and the
// program's log. Every page loads it first, right after jQuery. In the quick
// dialog "JSObject" is the dialog's door, which has only a few slots, and a
// bridge of an older program may lack some: a slot is looked for before it
// is called.

window.App = window.App || {};

(function () {
    "use strict";

    // The page's "JSObject" now (tests put stand-ins in its place).
    function object() {
        return typeof window.JSObject !== "undefined" && window.JSObject ? window.JSObject : null;
    }

    function has(name) {
        var b = object();
        if (!b)
            return false;
        try {
            return typeof b[name] === "function";
        } catch (e) {
            return false;
        }
    }

    App.bridge = {
        object: object,
        has: has,

        // The slot's answer, or fallback when the bridge lacks the slot or
        // the slot answers nothing.
        call: function (name, args, fallback) {
            if (!has(name))
                return fallback;
            var b = object();
            var result = b[name].apply(b, args || []);
            return result === undefined || result === null ? fallback : result;
        },

        // The slot's answer; a bridge without the slot throws, so that a
        // request that cannot start fails at once instead of waiting.
        need: function (name, args) {
            if (!has(name))
                throw new TypeError("no bridge slot " + name);
            var b = object();
            return b[name].apply(b, args || []);
        },

        // The bridge's signal of that name, or null.
        signal: function (name) {
            var b = object();
            var signal = null;
            try {
                signal = b ? b[name] : null;
            } catch (e) {
                signal = null;
            }
            return signal && typeof signal.connect === "function" ? signal : null;
        }
    };

    // The format characters (besides controls, line and paragraph
    // separators and lone surrogates) that a log line escapes.
    var formatRanges = [[0xAD, 0xAD], [0x600, 0x605], [0x61C, 0x61C], [0x6DD, 0x6DD],
                        [0x70F, 0x70F], [0x8E2, 0x8E2], [0x180E, 0x180E], [0x200B, 0x200F],
                        [0x202A, 0x202E], [0x2060, 0x2064], [0x2066, 0x206F], [0xFEFF, 0xFEFF],
                        [0xFFF9, 0xFFFB], [0x110BD, 0x110BD], [0x110CD, 0x110CD],
                        [0x13430, 0x13438], [0x1BCA0, 0x1BCA3], [0x1D173, 0x1D17A],
                        [0xE0001, 0xE0001], [0xE0020, 0xE007F]];

    function needsEscape(code) {
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code === 0x2028 ||
            code === 0x2029 || (code >= 0xD800 && code <= 0xDFFF))
            return true;
        for (var i = 0; i < formatRanges.length; ++i) {
            if (code >= formatRanges[i][0] && code <= formatRanges[i][1])
                return true;
        }
        return false;
    }

    function escaped(code) {
        if (code === 0x0A)
            return "\\n";
        if (code === 0x0D)
            return "\\r";
        if (code === 0x09)
            return "\\t";
        var hex = code.toString(16).toUpperCase();
        if (code <= 0xFF)
            return "\\x" + ("0" + hex).slice(-2);
        return "\\u{" + ("000" + hex).slice(-Math.max(4, hex.length)) + "}";
    }

    // A name (a path, a folder) as a log line quotes it, as the program's
    // own lines do: a line end, a NUL or any other control or format
    // character comes out as an escape ("\n", "\r", "\t", "\xHH",
    // "\u{HHHH}") and a backslash as "\\", so the name stays on its line.
    App.loggedName = function (name) {
        var text = String(name === undefined || name === null ? "" : name);
        var out = "";
        for (var i = 0; i < text.length; ++i) {
            var code = text.charCodeAt(i);
            var next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
            var width = 1;
            // A pair is one character; a lone half is escaped.
            if (code >= 0xD800 && code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                code = (code - 0xD800) * 0x400 + (next - 0xDC00) + 0x10000;
                width = 2;
            }
            if (code === 0x5C)
                out += "\\\\";
            else if (needsEscape(code))
                out += escaped(code);
            else
                out += text.substr(i, width);
            i += width - 1;
        }
        return out;
    };

    // Console lines starting "-D " go to the program's log (the page's
    // javaScriptConsoleMessage); every page log line goes through here.
    App.log = function (text) {
        if (window.console && console.log)
            console.log("-D " + text);
    };
}());
