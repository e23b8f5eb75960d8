// The window's own handler properties (onerror, onmessage, ...) take a
// handler as in a plain document, whoever sets one: the page's code, a
// script element, a run's code. A run's handler is the run's: once the run
// has ended it no longer fires, and the page's handler set after it does.
// The same through a frame's window. Runs in shell_host.html (the runs'
// scripts) and in plain_host.html (none of them: the same properties as the
// engine gives them).
var WindowHandlers = (function () {
    "use strict";

    var runs = !!(window.App && App.Run && typeof App.Run.begin === "function");

    // Each property and an event that fires it.
    var properties = [
        { key: "onerror", type: "error" },
        { key: "onmessage", type: "message" },
        { key: "onresize", type: "resize" },
        { key: "onhashchange", type: "hashchange" },
        { key: "onpopstate", type: "popstate" },
        { key: "onload", type: "load" }
    ];

    function fire(win, type) {
        var event = win.document.createEvent("Event");
        event.initEvent(type, false, false);
        win.dispatchEvent(event);
    }

    // A frame's window, handed to the runs as the program hands each.
    var framed = null;

    function frameWindow() {
        if (!framed) {
            var element = document.createElement("iframe");
            document.body.appendChild(element);
            framed = element.contentWindow;
        }
        return framed;
    }

    // Sets window[key] = handler in the way of the row; what it threw, or
    // "".
    var setters = {
        "page code": function (key, handler) {
            window[key] = handler;
        },
        "page code through a frame's window": function (key, handler) {
            frameWindow()[key] = handler;
        },
        "a script element": function (key, handler) {
            window.WindowHandlersNext = handler;
            var element = document.createElement("script");
            element.text = "window." + key + " = window.WindowHandlersNext;";
            document.body.appendChild(element);
            document.body.removeChild(element);
        },
        "a bare name in a script element": function (key, handler) {
            window.WindowHandlersNext = handler;
            var element = document.createElement("script");
            element.text = key + " = window.WindowHandlersNext;";
            document.body.appendChild(element);
            document.body.removeChild(element);
        }
    };

    function setAs(how, run, key, handler) {
        var thrown = "";
        var set = function () {
            try {
                setters[how](key, handler);
            } catch (e) {
                thrown = String(e);
            }
        };
        if (run)
            run.enter(set);
        else if (runs)
            App.Run.outside(set);
        else
            set();
        return thrown;
    }

    var rows = [];
    properties.forEach(function (property) {
        Object.keys(setters).forEach(function (how) {
            rows.push({ label: property.key + " set by " + how, key: property.key,
                        type: property.type, how: how, run: false });
            if (runs)
                rows.push({ label: property.key + " set by " + how + " of a run",
                            key: property.key, type: property.type, how: how, run: true });
        });
    });

    PT.table("a window handler property", rows, function (row, t) {
        var win = row.how.indexOf("frame") >= 0 ? frameWindow() : window;
        var hits = 0;
        var handler = function () {
            ++hits;
        };
        var run = row.run ? App.Run.begin("window handler test") : null;
        if (row.type === "error")
            t.allowUncaught("undefined");
        t.eq(setAs(row.how, run, row.key, handler), "", "assigning threw nothing");
        t.ok(win[row.key] === handler, "reads back the handler set");
        fire(win, row.type);
        t.eq(hits, 1, "the handler fired");
        if (run) {
            run.end("the row ended it");
            fire(win, row.type);
            t.eq(hits, 1, "the ended run's handler does not fire");
            // The page's own handler, set after the run, fires.
            var pageHits = 0;
            t.eq(setAs(row.how, null, row.key, function () {
                ++pageHits;
            }), "", "the page sets its own after the run");
            fire(win, row.type);
            t.eq(pageHits, 1, "the page's handler fired");
        }
        t.eq(setAs(row.how, null, row.key, null), "", "cleared");
        t.eq(win[row.key], null, "reads back null");
        fire(win, row.type);
        t.eq(hits, 1, "a cleared handler does not fire");
    });

    return { runs: runs };
}());
