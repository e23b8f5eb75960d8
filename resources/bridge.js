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

    // Console lines starting "-D " go to the program's log (the page's
    // javaScriptConsoleMessage); every page log line goes through here.
    App.log = function (text) {
        if (window.console && console.log)
            console.log("-D " + text);
    };
}());
