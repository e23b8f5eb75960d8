// Page runs. A run (a sync, a resync, a factory reset) owns everything it
// starts: its device and web requests, its links to the bridge's signals,
// its timers and long polls. Each is stamped with the run whose code
// started it, never with the run under way when it fires, and run.end
// releases all of it at once: timers cleared, links cut, web requests
// aborted, bridge requests not yet sent dropped. Whatever still arrives for
// an ended run (an answer the device owed it, an aborted request's failure,
// a call its code makes on its way out) is dropped and logged once per run.
//
// Phase scripts come from the web service, so the page does not rely on
// their discipline: while a run's code runs, window.setTimeout and
// setInterval, $.ajax and the bridge's signals (the page's "JSObject" is a
// facade whose signals connect through here) start that run's work. Code
// the page runs for no run in particular while a run is under way (a click
// in a panel the run shows, a script the program evaluates) works for that
// run; what the page marks as its own (App.Run.outside: a fragment it
// shows, the animation clock) is no run's. Loaded after bridge.js and
// before endpoint.js.

window.App = window.App || {};

(function ($) {
    "use strict";

    var plain = {
        setTimeout: window.setTimeout,
        setInterval: window.setInterval,
        clearTimeout: window.clearTimeout,
        clearInterval: window.clearInterval,
        ajax: $.ajax
    };
    // Whose code runs now: a run (a callback it owns, or its start), the
    // page's own (PAGE), or null: no one's in particular.
    var PAGE = {};
    var context = null;
    // The run begun last, ended or not.
    var current = null;
    var numbers = 0;
    // Timer ids of runs, to their run.
    var timerOwners = {};
    var events = $({});
    // Every link to a bridge signal the page holds.
    var liveLinks = [];

    function slice(args, from) {
        return Array.prototype.slice.call(args, from || 0);
    }

    // Where an exception was raised: "file:line" as the engine gives it.
    function placeOf(error) {
        if (error && error.sourceURL)
            return error.sourceURL + ":" + error.line;
        var lines = error && error.stack ? String(error.stack).split("\n") : [];
        return lines.length > 0 ? lines[0].replace(/^\s+/, "") : "";
    }

    // The run that work started now belongs to, or null for the page.
    function stamp() {
        if (context === PAGE)
            return null;
        if (context)
            return context;
        return current && !current.ended() ? current : null;
    }

    // Runs fn in owner's context: a run, PAGE or null.
    function within(owner, fn, self, args) {
        var outer = context;
        context = owner;
        try {
            return fn.apply(self, args || []);
        } finally {
            context = outer;
        }
    }

    // The same, and an exception is reported as owner's own: nothing above
    // a callback of the engine or of the bridge would catch it.
    function callIn(owner, fn, self, args) {
        try {
            return within(owner, fn, self, args);
        } catch (e) {
            App.reportPageError(String(e), placeOf(e), owner instanceof Run ? owner : null);
            return undefined;
        }
    }

    // Until the page shell puts its own in place: the log only.
    App.reportPageError = function (message, place) {
        App.log("Page error: " + message + (place ? " (" + place + ")" : ""));
    };

    // --- Links to the bridge's signals ---------------------------------------

    // The bridge's own signal object of that name (the facade's signals,
    // and a test's stand-in's copies of them, carry it), or null.
    function realSignal(name) {
        var signal = App.bridge.signal(name);
        return signal && signal.realSignal ? signal.realSignal() : signal;
    }

    // The engine keeps a connection object under the bridge for every
    // connect, holding the handler and through it the whole page, until the
    // page disconnects that very handler; the bridge's disconnect slots only
    // cut the link. So every link is disconnected by its owner once done,
    // and whatever the page still holds when it goes.
    function connectLink(name, handler, wrapped, owner) {
        var signal = realSignal(name);
        if (!signal)
            return null;
        var link = { name: name, signal: signal, handler: handler, connected: wrapped,
                     owner: owner };
        link.release = function () {
            releaseLink(link);
        };
        signal.connect(wrapped);
        liveLinks.push(link);
        if (owner)
            owner.links.push(link);
        return link;
    }

    function releaseLink(link) {
        var at = liveLinks.indexOf(link);
        if (at < 0)
            return;
        liveLinks.splice(at, 1);
        if (link.owner) {
            var own = link.owner.links.indexOf(link);
            if (own >= 0)
                link.owner.links.splice(own, 1);
        }
        try {
            link.signal.disconnect(link.connected);
        } catch (e) {
            // A stand-in bridge without disconnect, or one already gone.
        }
    }

    // A link of the page itself (no run's): the device events, the
    // channel's answers. What its handler throws is reported, since the
    // engine drops it without a word.
    function pageLink(name, handler) {
        return connectLink(name, handler, function () {
            return callIn(null, handler, this, arguments);
        }, null);
    }

    // --- The bridge's requests -----------------------------------------------

    // The device and the bridge's web transfers answer on shared signals
    // (SIGNAL_fileRead, SIGNAL_fail, ...) that carry no request: one request
    // is out at a time, and an answer on its signals is the answer of the
    // one at the head. A request of an ended run still owed its answer stays
    // at the head until the answer comes (then dropped), so the next run's
    // request never takes it; one that never comes is given up after
    // App.pageTiming.owedAnswerMs.
    var queue = [];
    var head = null;
    var owedTimer = null;

    function owedAnswerMs() {
        var timing = App.pageTiming || {};
        return typeof timing.owedAnswerMs === "number" ? timing.owedAnswerMs : 30000;
    }

    function finishHead(entry) {
        if (head !== entry)
            return;
        head = null;
        if (owedTimer !== null)
            plain.clearTimeout.call(window, owedTimer);
        owedTimer = null;
        var links = entry.links;
        entry.links = [];
        for (var i = 0; i < links.length; ++i)
            releaseLink(links[i]);
        if (typeof entry.spec.release === "function")
            callIn(entry.run || PAGE, entry.spec.release);
    }

    function answerHandler(entry, ok) {
        return function () {
            if (head !== entry)
                return;
            var args = slice(arguments);
            var run = entry.run;
            var spec = entry.spec;
            if (typeof spec.accepts === "function" &&
                !callIn(run || PAGE, spec.accepts, null, [ok, args]))
                return;
            finishHead(entry);
            if (run && run.ended())
                run.drop(spec.what + " answer");
            else
                callIn(run || PAGE, spec.answer, null, [ok, args]);
            sendNext();
        };
    }

    function sendNext() {
        while (head === null && queue.length > 0) {
            var entry = queue.shift();
            head = entry;
            entry.links = [];
            var answers = entry.spec.answers;
            try {
                for (var i = 0; i < answers.length; ++i) {
                    var link = pageLink(answers[i][0], answerHandler(entry, answers[i][1]));
                    if (!link)
                        throw new TypeError("no bridge signal " + answers[i][0]);
                    entry.links.push(link);
                }
                within(entry.run || PAGE, entry.spec.start);
            } catch (e) {
                finishHead(entry);
                callIn(entry.run || PAGE, entry.spec.failed, null, [e]);
            }
        }
    }

    // The bridge's disconnect slots, which the Parts have page code call
    // after each completion, cut every page handler of their signals: the
    // head keeps waiting for its answer on its own.
    function relinkHead() {
        if (!head)
            return;
        for (var i = 0; i < head.links.length; ++i) {
            var link = head.links[i];
            try {
                link.signal.disconnect(link.connected);
            } catch (e) {
                // Already cut.
            }
            link.signal.connect(link.connected);
        }
    }

    function send(run, spec) {
        if (run && run.ended()) {
            run.drop(spec.what);
            return;
        }
        queue.push({ run: run, spec: spec, links: [] });
        sendNext();
    }

    // A run's end: its requests not sent yet never reach the bridge; the
    // one at the head, if its, is owed its answer.
    function letGoOfRequests(run) {
        var kept = [];
        var dropped = 0;
        for (var i = 0; i < queue.length; ++i) {
            if (queue[i].run === run)
                ++dropped;
            else
                kept.push(queue[i]);
        }
        queue = kept;
        if (head && head.run === run) {
            var entry = head;
            owedTimer = plain.setTimeout.call(window, function () {
                owedTimer = null;
                if (head !== entry)
                    return;
                App.log("No answer came for the " + entry.spec.what + " of ended sync run " +
                        run.number + "; the next request goes ahead.");
                finishHead(entry);
                sendNext();
            }, owedAnswerMs());
        }
        return dropped;
    }

    // --- Runs ----------------------------------------------------------------

    function Run(kind) {
        this.number = ++numbers;
        this.kind = String(kind || "sync");
        // Why it ended; empty while it has not.
        this.reason = "";
        // The shell's flags (run.js): signed in and syncing the device, the
        // post-update run, and whether the run still holds the device (a
        // resync's phase lets go before it asks for the sync again).
        this.syncing = false;
        this.postUpdate = false;
        this.holdsDevice = true;
        // Its first-time-use long poll waits for the user, not the device.
        this.waitsForUser = false;
        this.timers = {};
        this.links = [];
        this.requests = [];
        this.dropLogged = false;
    }

    var proto = Run.prototype;

    proto.ended = function () {
        return this.reason !== "";
    };

    proto.underWay = function () {
        return !this.ended() && this.holdsDevice;
    };

    // What arrived for the run after its end: dropped, logged once.
    proto.drop = function (what) {
        if (!this.dropLogged) {
            this.dropLogged = true;
            App.log("Sync run " + this.number + " has ended (" + this.reason + "): its " + what +
                    " is dropped.");
        }
        events.trigger("drop", [this, String(what)]);
    };

    // fn as a callback of the run: it runs in the run's context, and not at
    // all once the run has ended.
    proto.own = function (fn, what) {
        var run = this;
        return function () {
            if (run.ended()) {
                run.drop(what || "callback");
                return undefined;
            }
            return callIn(run, fn, this, arguments);
        };
    };

    // Runs fn now as the run's code (nothing once it has ended); what it
    // throws reaches the caller.
    proto.enter = function (fn) {
        if (this.ended()) {
            this.drop("start");
            return undefined;
        }
        return within(this, fn);
    };

    proto.timer = function (repeat, fn, args) {
        var what = repeat ? "interval" : "timer";
        if (this.ended()) {
            this.drop(what);
            return 0;
        }
        var run = this;
        var extra = slice(args, 2);
        var guarded = this.own(fn, what);
        var id = (repeat ? plain.setInterval : plain.setTimeout).call(window, function () {
            if (!repeat) {
                delete run.timers[id];
                delete timerOwners[id];
            }
            guarded.apply(window, extra);
        }, args[1]);
        this.timers[id] = repeat;
        timerOwners[id] = this;
        return id;
    };

    proto.setTimeout = function (fn) {
        return this.timer(false, fn, arguments);
    };

    proto.setInterval = function (fn) {
        return this.timer(true, fn, arguments);
    };

    // handler on the bridge's signal for as long as the run lasts; null
    // when the bridge has no such signal or the run has ended.
    proto.link = function (name, handler) {
        if (this.ended()) {
            this.drop("link to " + name);
            return null;
        }
        return connectLink(name, handler, this.own(handler, "answer on " + name), this);
    };

    // A jQuery request of the run: its callbacks (and those chained on what
    // it returns) run in the run's context and not after its end, which
    // aborts it.
    proto.ajax = function (url, options) {
        var run = this;
        if (typeof url === "object") {
            options = url;
            url = undefined;
        }
        var settings = $.extend({}, options);
        if (url !== undefined)
            settings.url = url;
        if (this.ended()) {
            this.drop("web request");
            return $.Deferred().promise({ abort: function () {} });
        }
        $.each(["beforeSend", "success", "error", "complete"], function (i, key) {
            if (typeof settings[key] === "function")
                settings[key] = run.own(settings[key], "web answer");
        });
        var xhr = plain.ajax.call($, settings);
        var result = $.Deferred();
        this.requests.push(xhr);
        xhr.always(function () {
            var at = run.requests.indexOf(xhr);
            if (at >= 0)
                run.requests.splice(at, 1);
        });
        xhr.done(this.own(function () {
            result.resolveWith(this, arguments);
        }, "web answer")).fail(this.own(function () {
            result.rejectWith(this, arguments);
        }, "web answer"));
        return result.promise({
            abort: function (text) {
                xhr.abort(text);
                return this;
            },
            getResponseHeader: function (name) {
                return xhr.getResponseHeader(name);
            }
        });
    };

    // A request through the bridge answered on its signals (see send).
    proto.send = function (spec) {
        send(this, spec);
    };

    // Releases everything the run started; false when it had ended before.
    proto.end = function (reason) {
        if (this.ended())
            return false;
        this.reason = String(reason || "ended");
        var timers = 0;
        for (var id in this.timers) {
            if (!Object.prototype.hasOwnProperty.call(this.timers, id))
                continue;
            (this.timers[id] ? plain.clearInterval : plain.clearTimeout).call(window, Number(id));
            delete timerOwners[id];
            ++timers;
        }
        this.timers = {};
        var links = this.links.slice();
        for (var i = 0; i < links.length; ++i)
            releaseLink(links[i]);
        var queued = letGoOfRequests(this);
        var requests = this.requests.slice();
        App.log("Sync run " + this.number + " (" + this.kind + ") ended: " + this.reason +
                "; released " + timers + " timers, " + links.length + " links, " +
                requests.length + " web requests, " + queued + " bridge requests not sent.");
        // Their failures find the run ended.
        for (var r = 0; r < requests.length; ++r)
            requests[r].abort();
        events.trigger("end", [this, this.reason]);
        return true;
    };

    App.Run = Run;

    // A new run in place of the current one, which ends should it not have.
    Run.begin = function (kind) {
        if (current && !current.ended())
            current.end("replaced by the next run");
        current = new Run(kind);
        App.log("Sync run " + current.number + " (" + current.kind + ") begins.");
        events.trigger("begin", [current]);
        return current;
    };

    Run.current = function () {
        return current;
    };

    // The run whose code runs now, or null.
    Run.context = function () {
        return context instanceof Run ? context : null;
    };

    // The run that work started now is stamped with (page_run.js's head
    // comment), or null for the page.
    Run.stamp = stamp;

    // fn as the page's own code, whatever run's code calls it: what it
    // starts (a fragment's timers, a page shown after a run's end) is no
    // run's.
    Run.outside = function (fn, self, args) {
        return within(PAGE, fn, self, args);
    };

    // A link of the run stamped now, else of the page.
    Run.link = function (name, handler) {
        var run = stamp();
        return run ? run.link(name, handler) : pageLink(name, handler);
    };

    // A bridge request of the run stamped now, else of the page.
    Run.send = function (spec) {
        send(stamp(), spec);
    };

    // The bridge request out (waiting for its answer) and those queued
    // behind it, as "what (run n)" texts.
    Run.bridgeRequests = function () {
        return (head ? [head] : []).concat(queue).map(function (entry) {
            return entry.spec.what + (entry.run ? " (run " + entry.run.number + ")" : "");
        });
    };

    // "begin", "end" (run, reason) and "drop" (run, what).
    Run.on = function (name, handler) {
        events.on(name, handler);
    };
    Run.off = function (name, handler) {
        events.off(name, handler);
    };

    // --- What page code starts while a run's code runs ------------------------

    window.setTimeout = function (fn) {
        var run = stamp();
        if (!run || typeof fn !== "function")
            return plain.setTimeout.apply(window, arguments);
        return run.timer(false, fn, arguments);
    };

    window.setInterval = function (fn) {
        var run = stamp();
        if (!run || typeof fn !== "function")
            return plain.setInterval.apply(window, arguments);
        return run.timer(true, fn, arguments);
    };

    function forgetTimer(id) {
        var run = timerOwners[id];
        if (run) {
            delete run.timers[id];
            delete timerOwners[id];
        }
    }

    window.clearTimeout = function (id) {
        forgetTimer(id);
        return plain.clearTimeout.call(window, id);
    };

    window.clearInterval = function (id) {
        forgetTimer(id);
        return plain.clearInterval.call(window, id);
    };

    $.ajax = function () {
        var run = stamp();
        if (!run)
            return plain.ajax.apply($, arguments);
        return run.ajax.apply(run, arguments);
    };

    // The library's animation clock serves the whole page: an animation a
    // run's code starts does not make it the run's.
    if ($.fx && typeof $.fx.start === "function") {
        var fxStart = $.fx.start;
        $.fx.start = function () {
            return within(PAGE, fxStart, this, arguments);
        };
    }

    // --- The bridge as page code sees it -------------------------------------

    // A facade of the bridge: its slots pass through; a signal emits
    // through it, and a handler connected to it is a link of the run whose
    // code connects it (of the page between runs), released with the run.
    function signalFacade(real, name) {
        var handlers = [];
        var signal = function () {
            return real[name].apply(real, arguments);
        };
        signal.realSignal = function () {
            return real[name];
        };
        signal.connect = function (target, method) {
            var handler = typeof method === "function" ? method : target;
            var self = typeof method === "function" ? target : undefined;
            if (typeof handler !== "function")
                return;
            var link = Run.link(name, self === undefined ? handler : function () {
                return handler.apply(self, arguments);
            });
            if (link)
                handlers.push({ handler: handler, self: self, link: link });
        };
        signal.disconnect = function (target, method) {
            var handler = typeof method === "function" ? method : target;
            var self = typeof method === "function" ? target : undefined;
            for (var i = handlers.length - 1; i >= 0; --i) {
                if (handlers[i].handler === handler && handlers[i].self === self) {
                    handlers[i].link.release();
                    handlers.splice(i, 1);
                    return;
                }
            }
        };
        return signal;
    }

    function facadeOf(real) {
        var facade = {};
        var names = {};
        for (var key in real)
            names[String(key).replace(/\(.*$/, "")] = true;
        Object.keys(names).forEach(function (name) {
            var value;
            try {
                value = real[name];
            } catch (e) {
                return;
            }
            // The bridge's meta methods all carry connect: its signals are
            // the ones named so.
            if (/^SIGNAL_/.test(name) && value && typeof value.connect === "function") {
                facade[name] = signalFacade(real, name);
            } else if (/^SLOT_disconnect/.test(name)) {
                facade[name] = function () {
                    var result = real[name].apply(real, arguments);
                    relinkHead();
                    return result;
                };
            } else if (typeof value === "function") {
                facade[name] = function () {
                    return real[name].apply(real, arguments);
                };
            }
        });
        return facade;
    }

    if (App.bridge.object())
        window.JSObject = facadeOf(App.bridge.object());

    // A page on its way out (its replacement loads) ends its run: nothing
    // of it carries on into the time until the new page is there. The
    // links go with the page.
    window.addEventListener("beforeunload", function () {
        if (current && !current.ended())
            current.end("the page is being replaced");
    });
    window.addEventListener("unload", function () {
        var links = liveLinks.slice();
        for (var i = 0; i < links.length; ++i)
            releaseLink(links[i]);
    });
}(jQuery));
