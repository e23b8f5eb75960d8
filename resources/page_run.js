// Page runs. A run (a sync, a resync, a factory reset) owns everything its
// code starts, through every way the engine gives a script to start later
// work: its device and web requests, its links to the bridge's signals
// (however connected: the facade's signals, and what their realSignal()
// gives page code, are the facade's), its timers and intervals, animation
// frames, listeners (on any target, set as a handler property or bound with
// jQuery), XMLHttpRequests, sockets, event sources, workers and file
// readers, promise callbacks, mutation observers, the callbacks of the
// engine's other asynchronous calls (callbackRows), and all of these
// through the window of any frame inside the page (App.Run.adopt, which
// the program calls for each frame's new window). Each is stamped with the
// run whose code started it, never with the run under way when it fires:
// its callback runs as that run's code and not at all once the run has
// ended. What a library runs later from one list or one clock is stamped
// callback by callback as the run's code hands it over, by that library's
// patch, a file of its own (jQuery's: page_run_jquery.js, which says what
// it stamps) that takes this file's helpers from a private hook.
// run.end releases all of it at once (timers and frames cleared, links
// cut, listeners removed, requests aborted, sockets and sources closed,
// workers ended, observers disconnected, bridge requests not yet sent
// dropped). Whatever still arrives for an ended run (an answer the device
// owed it, an aborted request's failure, a call its code makes on its way
// out) is dropped and logged once per run. A script element with an
// address that a run's code inserts is not loaded: its code would run as no
// one's (runs load scripts with $.ajax).
//
// Phase scripts come from the web service, so the page does not rely on
// their discipline. Code that runs for no run (the page's own links, a
// fragment it shows, a script the program evaluates, a handler the page
// bound, a handler in its markup, inline or set as an attribute) starts no
// run's work: a request it makes is the page's, and a phase's step it takes
// is ignored. A user's click starts a run (beginRun) or joins the one under
// way explicitly (run.enter; a prompt's answer joins the run that opened
// the prompt, Run.answerPrompt). What the page marks as its own
// (App.Run.outside: a fragment it shows, the animation clock) is no run's.
//
// All of this is set up at every page load, so the setting up is kept
// cheap (see bench/app/page_run_bench.cpp). Loaded after bridge.js;
// page_run_jquery.js comes right after it, before endpoint.js.

window.App = window.App || {};

(function ($) {
    "use strict";

    var plain = {
        setTimeout: window.setTimeout,
        clearTimeout: window.clearTimeout
    };
    // Whose code runs now: a run (a callback it owns, or its start), the
    // page's own (PAGE), or null: no one's in particular.
    var PAGE = {};
    var context = null;
    // The run begun last, ended or not.
    var current = null;
    var numbers = 0;
    var events = $({});
    // The run that opened the quick dialog shown (PAGE or null: none).
    var promptOwner = null;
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

    // The run that work started now belongs to, or null for the page: only
    // a run's own code starts its work, never code of no run while one is
    // under way.
    function stamp() {
        return context instanceof Run ? context : null;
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

    // The facade hands the bridge's own signals to this file alone, under
    // this key: page code connects only through the facade.
    var realKey = {};

    // The bridge's own signal object of that name (the facade's signals,
    // and a test's stand-in's copies of them, carry it), or null.
    function realSignal(name) {
        var signal = App.bridge.signal(name);
        return signal && signal.realSignal ? signal.realSignal(realKey) : signal;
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
    // App.pageTiming.owedAnswerMs, and so is a request of the page (made
    // outside any run) counted from when it went out.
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
                continue;
            }
            // No run's end lets go of a page's request. One answered during
            // its own call is no longer at the head: the bound is the next
            // one's, set as it went out.
            if (!entry.run && head === entry)
                giveUpLater(entry, "the page");
        }
    }

    // Gives up entry at the head after owedAnswerMs without an answer: the
    // next request goes ahead.
    function giveUpLater(entry, whose) {
        if (owedTimer !== null)
            plain.clearTimeout.call(window, owedTimer);
        owedTimer = plain.setTimeout.call(window, function () {
            owedTimer = null;
            if (head !== entry)
                return;
            App.log("No answer came for the " + entry.spec.what + " of " + whose +
                    "; the next request goes ahead.");
            finishHead(entry);
            sendNext();
        }, owedAnswerMs());
    }

    // The bridge's disconnect slots, which page code calls after each
    // completion, cut every page handler of their signals: the head keeps
    // waiting for its answer on its own.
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
        if (head && head.run === run)
            giveUpLater(head, "ended sync run " + run.number);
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
        // What its end stops besides links and jQuery requests (see hold).
        this.holds = [];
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
        var owned = function () {
            if (run.ended()) {
                run.drop(what || "callback");
                return undefined;
            }
            return callIn(run, fn, this, arguments);
        };
        owned.pageRunOwner = run;
        return owned;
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

    // fn as a callback of the run that lets what it throws through, to a
    // promise that turns it into a rejection.
    proto.carry = function (fn, what) {
        var run = this;
        var carried = function () {
            if (run.ended()) {
                run.drop(what);
                return undefined;
            }
            return within(run, fn, this, arguments);
        };
        carried.pageRunOwner = run;
        return carried;
    };

    // Something the run started that its end stops (kind: what the end's
    // log counts it as): stop runs then, unless forget() came first (it
    // fired for good, or the page stopped it).
    proto.hold = function (kind, stop) {
        var run = this;
        var handle = { kind: kind, stop: stop };
        handle.forget = function () {
            var at = run.holds.indexOf(handle);
            if (at >= 0)
                run.holds.splice(at, 1);
        };
        this.holds.push(handle);
        return handle;
    };

    proto.setTimeout = function (fn) {
        return mainCarriers.timer(this, false, fn, arguments);
    };

    proto.setInterval = function (fn) {
        return mainCarriers.timer(this, true, fn, arguments);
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

    // A request through the bridge answered on its signals (see send).
    proto.send = function (spec) {
        send(this, spec);
    };

    // Releases everything the run started; false when it had ended before.
    proto.end = function (reason) {
        if (this.ended())
            return false;
        this.reason = String(reason || "ended");
        var holds = this.holds;
        this.holds = [];
        var counts = { timer: 0, other: 0 };
        for (var h = 0; h < holds.length; ++h)
            ++counts[holds[h].kind === "timer" ? "timer" : "other"];
        var links = this.links.slice();
        for (var i = 0; i < links.length; ++i)
            releaseLink(links[i]);
        var queued = letGoOfRequests(this);
        var requests = this.requests.slice();
        App.log("Sync run " + this.number + " (" + this.kind + ") ended: " + this.reason +
                "; released " + counts.timer + " timers, " + links.length + " links, " +
                requests.length + " web requests, " + queued + " bridge requests not sent, " +
                counts.other + " other carriers.");
        // Their failures find the run ended; jQuery's first, which let go of
        // their own requests' handlers.
        for (var r = 0; r < requests.length; ++r)
            requests[r].abort();
        for (var k = 0; k < holds.length; ++k)
            holds[k].stop();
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

    // --- What page code starts while a run's code runs -----------------------

    // Every way the engine gives a script to start later work, in the
    // window win (the page's own, or a frame's that Run.adopt hands over),
    // wrapped so that what a run's code starts is the run's (see the head
    // comment). Code of no run gets the engine's own.

    function slots(win, names) {
        return names.filter(function (name) {
            return typeof win[name] === "function";
        });
    }

    // Timers and animation frames: the callback is the run's, its end clears
    // it; a text to evaluate becomes a callback too.
    function timersOf(win) {
        var set = { timer: win.setTimeout, interval: win.setInterval };
        var clear = { timer: win.clearTimeout, interval: win.clearInterval };
        var owned = {};

        function forget(id) {
            var handle = owned[id];
            if (handle) {
                delete owned[id];
                handle.forget();
            }
        }

        function callbackOf(code) {
            if (typeof code === "function")
                return code;
            return function () {
                return (0, win.eval)(String(code));
            };
        }

        function timer(run, repeat, fn, args) {
            var kind = repeat ? "interval" : "timer";
            if (run.ended()) {
                run.drop(kind);
                return 0;
            }
            var extra = slice(args, 2);
            var guarded = run.own(callbackOf(fn), kind);
            var id = set[kind].call(win, function () {
                if (!repeat)
                    forget(id);
                guarded.apply(win, extra);
            }, args[1]);
            owned[id] = run.hold("timer", function () {
                delete owned[id];
                clear[kind].call(win, id);
            });
            return id;
        }

        $.each(["timer", "interval"], function (i, kind) {
            var name = kind === "timer" ? "setTimeout" : "setInterval";
            var clearName = kind === "timer" ? "clearTimeout" : "clearInterval";
            win[name] = function (fn) {
                var run = stamp();
                if (!run)
                    return set[kind].apply(win, arguments);
                return timer(run, kind === "interval", fn, arguments);
            };
            win[clearName] = function (id) {
                forget(id);
                return clear[kind].call(win, id);
            };
        });

        // One count for the prefixed names and the plain ones.
        var frames = {};
        var cancel = win.cancelAnimationFrame || win.webkitCancelAnimationFrame ||
                     win.webkitCancelRequestAnimationFrame;
        $.each(slots(win, ["requestAnimationFrame", "webkitRequestAnimationFrame"]),
               function (i, name) {
            var request = win[name];
            win[name] = function (fn) {
                var run = stamp();
                if (!run || typeof fn !== "function")
                    return request.apply(win, arguments);
                if (run.ended()) {
                    run.drop("animation frame");
                    return 0;
                }
                var guarded = run.own(fn, "animation frame");
                var id = request.call(win, function () {
                    var handle = frames[id];
                    delete frames[id];
                    if (handle)
                        handle.forget();
                    return guarded.apply(win, arguments);
                });
                frames[id] = run.hold("animation frame", function () {
                    delete frames[id];
                    cancel.call(win, id);
                });
                return id;
            };
        });
        $.each(slots(win, ["cancelAnimationFrame", "webkitCancelAnimationFrame",
                           "webkitCancelRequestAnimationFrame"]), function (i, name) {
            var plainCancel = win[name];
            win[name] = function (id) {
                var handle = frames[id];
                delete frames[id];
                if (handle)
                    handle.forget();
                return plainCancel.call(win, id);
            };
        });
        return { timer: timer };
    }

    // Objects that carry work of their own (a request, a connection, a
    // worker, a reading) and how the end stops one; "done" is the event
    // after which there is nothing left to stop.
    var carrierRows = [
        { name: "XMLHttpRequest", stop: "abort", done: "loadend" },
        { name: "WebSocket", stop: "close", done: "close" },
        { name: "EventSource", stop: "close" },
        { name: "Worker", stop: "terminate" },
        { name: "FileReader", stop: "abort", done: "loadend" }
    ];

    // The run whose code made a carrier object, if any.
    var ownerKey = "__pageRun";

    function ownerOf(object) {
        return object && object[ownerKey] instanceof Run ? object[ownerKey] : null;
    }

    function carriersOf(win, plainAdd) {
        $.each(carrierRows, function (i, row) {
            var Plain = win[row.name];
            if (typeof Plain !== "function")
                return;
            var Owned = function () {
                var made = [null].concat(slice(arguments));
                var object = new (Function.prototype.bind.apply(Plain, made))();
                var run = stamp();
                if (!run)
                    return object;
                Object.defineProperty(object, ownerKey, { value: run });
                var stop = function () {
                    try {
                        object[row.stop]();
                    } catch (e) {
                        // Stopped already.
                    }
                };
                if (run.ended()) {
                    run.drop(row.name);
                    stop();
                    return object;
                }
                var handle = run.hold(row.name, stop);
                if (row.done)
                    plainAdd.call(object, row.done, handle.forget);
                return object;
            };
            Owned.prototype = Plain.prototype;
            Object.getOwnPropertyNames(Plain).forEach(function (key) {
                if (!Object.prototype.hasOwnProperty.call(Owned, key)) {
                    try {
                        Owned[key] = Plain[key];
                    } catch (e) {
                        // A function's own fixed property.
                    }
                }
            });
            win[row.name] = Owned;
        });
        // A request an ended run made and had not sent does not go out.
        var proto = win.XMLHttpRequest && win.XMLHttpRequest.prototype;
        if (proto && typeof proto.send === "function") {
            var plainSend = proto.send;
            proto.send = function () {
                var run = ownerOf(this);
                if (run && run.ended()) {
                    run.drop("XMLHttpRequest");
                    return undefined;
                }
                return plainSend.apply(this, arguments);
            };
        }
    }

    // The interfaces whose objects take handlers as "on..." properties (the
    // window's own are found on it): the engine's event targets that carry
    // work of their own or events a page waits for. run_carriers.js checks
    // the list against the engine.
    var handlerInterfaces = [
        "Document", "Element", "HTMLBodyElement", "HTMLFrameSetElement",
        "XMLHttpRequest", "XMLHttpRequestEventTarget", "WebSocket", "EventSource", "Worker",
        "MessagePort", "FileReader", "Notification", "ApplicationCache", "FontFaceSet",
        "IDBDatabase", "IDBOpenDBRequest", "IDBRequest", "IDBTransaction", "webkitIDBDatabase",
        "webkitIDBRequest", "webkitIDBTransaction", "AudioBufferSourceNode", "OscillatorNode",
        "ScriptProcessorNode", "AudioTrackList", "VideoTrackList", "TextTrack", "TextTrackCue",
        "TextTrackList"
    ];

    // Listeners added on any target (removed at the run's end), and handlers
    // set as a target's "on..." property: the run's.
    function listenersOf(win) {
        var proto = win.EventTarget && win.EventTarget.prototype;
        if (!proto || typeof proto.addEventListener !== "function")
            return null;
        var plainAdd = proto.addEventListener;
        var plainRemove = proto.removeEventListener;
        var records = [];

        function captureOf(options) {
            return !!(options && typeof options === "object" ? options.capture : options);
        }

        function find(target, type, listener, capture) {
            for (var i = 0; i < records.length; ++i) {
                var r = records[i];
                if (r.target === target && r.type === String(type) && r.listener === listener &&
                    r.capture === capture)
                    return i;
            }
            return -1;
        }

        function forget(record) {
            var at = records.indexOf(record);
            if (at >= 0)
                records.splice(at, 1);
        }

        proto.addEventListener = function (type, listener, options) {
            var run = stamp();
            if (!run || !listener)
                return plainAdd.apply(this, arguments);
            var capture = captureOf(options);
            if (find(this, type, listener, capture) >= 0)
                return undefined;
            if (run.ended()) {
                run.drop(String(type) + " listener");
                return undefined;
            }
            var target = this;
            var fn = typeof listener === "function" ? listener : function () {
                return listener.handleEvent.apply(listener, arguments);
            };
            var record = { target: target, type: String(type), listener: listener,
                           capture: capture };
            record.wrapped = run.own(fn, record.type + " listener");
            record.handle = run.hold("listener", function () {
                forget(record);
                plainRemove.call(target, record.type, record.wrapped, record.capture);
            });
            records.push(record);
            return plainAdd.call(target, type, record.wrapped, options);
        };

        proto.removeEventListener = function (type, listener, options) {
            var at = find(this, type, listener, captureOf(options));
            if (at < 0)
                return plainRemove.apply(this, arguments);
            var record = records[at];
            forget(record);
            record.handle.forget();
            return plainRemove.call(this, record.type, record.wrapped, record.capture);
        };

        // The window's own handler properties, and every event target
        // interface's (handlerInterfaces).
        var holders = [win];
        $.each(handlerInterfaces, function (i, name) {
            if (typeof win[name] === "function" && win[name].prototype)
                holders.push(win[name].prototype);
        });
        // Plain loops: the window alone has hundreds of names, every page
        // load.
        var handlerName = /^on[a-z]/;
        for (var h = 0; h < holders.length; ++h) {
            var holder = holders[h];
            var keys = Object.getOwnPropertyNames(holder);
            for (var k = 0; k < keys.length; ++k) {
                if (!handlerName.test(keys[k]))
                    continue;
                var d = Object.getOwnPropertyDescriptor(holder, keys[k]);
                if (d && d.configurable && d.get && d.set && !d.set.pageRunOwned)
                    ownHandlerProperty(holder, keys[k], d, holder === win ? win : null);
            }
        }
        return plainAdd;
    }

    // win: the window whose own property it is, else null. The engine calls
    // an accessor of the window's, written in strict code as this file is,
    // with no receiver at all, and the window's own getter and setter refuse
    // anything but the window: they get it here.
    function ownHandlerProperty(holder, key, d, win) {
        var set = function (value) {
            var self = win || this;
            var run = stamp();
            if (!run || typeof value !== "function") {
                d.set.call(self, value);
                return;
            }
            if (run.ended()) {
                run.drop(key + " handler");
                return;
            }
            // Dropped once the run has ended: its target may live on.
            var owned = run.own(value, key + " handler");
            owned.pageRunHandler = value;
            d.set.call(self, owned);
        };
        set.pageRunOwned = true;
        Object.defineProperty(holder, key, {
            configurable: true,
            enumerable: d.enumerable,
            get: function () {
                var handler = d.get.call(win || this);
                return handler && handler.pageRunHandler ? handler.pageRunHandler : handler;
            },
            set: set
        });
    }

    // The engine's other calls that take callbacks: each function given
    // while a run's code runs is the run's.
    var callbackRows = [
        { on: "Promise", methods: ["then"] },
        { on: "Geolocation", methods: ["getCurrentPosition", "watchPosition"] },
        { on: "Database", methods: ["transaction", "readTransaction", "changeVersion"] },
        { on: "SQLTransaction", methods: ["executeSql"] },
        { on: "HTMLCanvasElement", methods: ["toBlob"] },
        { on: "MediaQueryList", methods: ["addListener"] },
        { on: "DataTransferItem", methods: ["getAsString"] },
        { on: "AudioContext", methods: ["decodeAudioData"] },
        { on: "webkitAudioContext", methods: ["decodeAudioData"] }
    ];
    var callbackFunctions = [
        { on: "Notification", methods: ["requestPermission"] },
        { on: "window", methods: ["openDatabase"] }
    ];

    function ownCallbacks(holder, name, promise) {
        var call = holder[name];
        holder[name] = function () {
            var run = stamp();
            var args = slice(arguments);
            if (run) {
                for (var i = 0; i < args.length; ++i) {
                    if (typeof args[i] === "function")
                        args[i] = promise ? run.carry(args[i], "promise callback")
                                          : run.own(args[i], "callback");
                }
            }
            return call.apply(this, args);
        };
    }

    function ownCallbacksOf(win) {
        $.each(callbackRows, function (i, row) {
            var holder = typeof win[row.on] === "function" ? win[row.on].prototype : null;
            $.each(holder ? slots(holder, row.methods) : [], function (j, name) {
                ownCallbacks(holder, name, row.on === "Promise");
            });
        });
        $.each(callbackFunctions, function (i, row) {
            var holder = row.on === "window" ? win : win[row.on];
            $.each(holder ? slots(holder, row.methods) : [], function (j, name) {
                ownCallbacks(holder, name, false);
            });
        });
        // An observer's callback is the run's, its end disconnects it.
        $.each(slots(win, ["MutationObserver", "WebKitMutationObserver"]), function (i, name) {
            var Plain = win[name];
            if (Plain.pageRunOwned)
                return;
            var Owned = function (callback) {
                var run = stamp();
                if (!run || typeof callback !== "function")
                    return new Plain(callback);
                var observer = new Plain(run.own(callback, "observer"));
                run.hold("observer", function () {
                    observer.disconnect();
                });
                return observer;
            };
            Owned.prototype = Plain.prototype;
            Owned.pageRunOwned = true;
            win[name] = Owned;
        });
    }

    // A script element with an address that a run's code inserts would run
    // as no one's code, later: it is not loaded, and fails as one that
    // could not be.
    function scriptsOf(win, plainAdd) {
        plainAdd.call(win.document, "beforeload", function (event) {
            var run = stamp();
            var element = event.target;
            if (!run || !element || String(element.nodeName).toLowerCase() !== "script")
                return;
            event.preventDefault();
            App.log("Sync run " + run.number + " inserted a script element: it is not loaded " +
                    "(a run's code loads scripts with $.ajax).");
            plain.setTimeout.call(window, function () {
                var failed = win.document.createEvent("Event");
                failed.initEvent("error", false, false);
                element.dispatchEvent(failed);
            }, 0);
        }, true);
    }

    // Puts the wrappers in place in win; what it gives the run object's own
    // timers.
    function guard(win) {
        Object.defineProperty(win, "__pageRunsGuarded", { value: true });
        var carriers = timersOf(win);
        var plainAdd = listenersOf(win);
        if (plainAdd) {
            carriersOf(win, plainAdd);
            scriptsOf(win, plainAdd);
        }
        ownCallbacksOf(win);
        return carriers;
    }

    var mainCarriers = guard(window);

    // A frame's new window (the program hands over each, before the
    // frame's document runs anything): what a run's code starts through it
    // is the run's as in the page's own.
    Run.adopt = function (win) {
        try {
            if (!win || win === window || win.__pageRunsGuarded)
                return;
            guard(win);
        } catch (e) {
            App.log("A frame's window could not be handed to the page's runs: " + e);
        }
    };

    // --- Library patches -----------------------------------------------------

    // A library that runs later what a script hands it (jQuery's Deferreds,
    // animations, handlers and requests) is patched by a file of its own,
    // loaded right after this one (page_run_jquery.js). It takes this file's
    // helpers here, once; the hook goes as soon as every patch known here
    // has taken them, so no script of the page or of a phase gets them.
    var patches = { jquery: true };
    var patchApi = {
        PAGE: PAGE,
        slice: slice,
        stamp: stamp,
        within: within,
        callIn: callIn
    };

    Run.__loadPatch = function (name, install) {
        if (patches[name] !== true)
            return;
        delete patches[name];
        if (Object.keys(patches).length === 0)
            delete Run.__loadPatch;
        install(window, Run, patchApi);
    };

    // --- The quick dialog's answer -------------------------------------------

    // The answer to the quick dialog the page shows now belongs to the run
    // that asked for it (common.js calls this as it hands the dialog over).
    Run.promptOpened = function () {
        promptOwner = context;
    };

    // The quick dialog's button script (the viewer evaluates this for it):
    // run as the code of the run that opened the dialog, not at all once
    // that run has ended; a dialog of no run answers as no one's code.
    Run.answerPrompt = function (script) {
        var owner = promptOwner;
        if (owner instanceof Run && owner.ended()) {
            owner.drop("prompt's answer");
            return undefined;
        }
        return callIn(owner, function () {
            return (0, eval)(String(script));
        });
    };

    // --- The bridge as page code sees it -------------------------------------

    // A facade of the bridge: its slots pass through; a signal emits
    // through it, and a handler connected to it is a link of the run whose
    // code connects it (of the page between runs), released with the run.
    function signalFacade(real, name) {
        var handlers = [];
        var signal = function () {
            return real[name].apply(real, arguments);
        };
        // To page code the facade itself: what it connects there is stamped
        // as through connect.
        signal.realSignal = function (key) {
            return key === realKey ? real[name] : signal;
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
        // The engine lists the bridge's methods by signature ("name(types)")
        // and its properties by name alone.
        for (var key in real) {
            var at = String(key).indexOf("(");
            if (at > 0)
                names[key.slice(0, at)] = true;
        }
        Object.keys(names).forEach(function (name) {
            // Its signals are the methods named so.
            if (/^SIGNAL_/.test(name)) {
                facade[name] = signalFacade(real, name);
            } else if (/^SLOT_disconnect/.test(name)) {
                facade[name] = function () {
                    var result = real[name].apply(real, arguments);
                    relinkHead();
                    return result;
                };
            } else {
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
    // links go with the page. A document replaced without either event (the
    // text of a "javascript:" address) loses its timers with it, and the
    // program cuts its links and reports the run cut short.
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
