// jQuery's patch of the page runs (page_run.js, whose head comment says
// what a run owns). jQuery runs what a script hands it later, from one list
// or one clock, so each callback is stamped with the run whose code hands it
// over, never by whoever fires it: a request's ($.ajax and what is built on
// it, its status-code map included), a handler (.on and .one, given as a
// function or in a handle object), a Deferred's (done, fail, progress,
// always, then, catch, whoever settles it), an animation's (the completion,
// the options' callbacks, a step queued for an element) and a function put
// on the animation clock itself ($.fx.timer, jQuery.timers, a list put in
// its place), which leaves the clock at the run's end; what it puts in the
// page-wide request tables (the defaults' callbacks, set through
// $.ajaxSetup or written into $.ajaxSettings, prefilters, transports'
// factories, a jqXHR's status-code map) acts no more once the
// run has ended. The clock, the element's queue and what jQuery does at an
// animation's end stay the page's, so they go on past an ended run; so do
// $.event.special and the rest of the request defaults
// (docs/page-scripts.md).
//
// Loaded right after page_run.js, before any other script: it takes the
// core's helpers from the runs' private hook (Run.__loadPatch).

(function ($, Run) {
    "use strict";

    var api = null;
    if (Run && typeof Run.__loadPatch === "function") {
        Run.__loadPatch("jquery", function (global, core, helpers) {
            api = helpers;
        });
    }
    if (!api)
        return;

    var PAGE = api.PAGE;
    var slice = api.slice;
    var stamp = api.stamp;
    var within = api.within;
    var callIn = api.callIn;
    var plain = { ajax: $.ajax };

    // --- Requests ------------------------------------------------------------

    // A jQuery request of the run: its callbacks (and those chained on what
    // it returns) run in the run's context and not after its end, which
    // aborts it.
    Run.prototype.ajax = function (url, options) {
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
        // jQuery calls the functions of the status's entry as it settles the
        // request, also as the run's end aborts it (status 0).
        if (settings.statusCode && typeof settings.statusCode === "object")
            settings.statusCode = ownedCodes(run, settings.statusCode);
        var xhr = plain.ajax.call($, settings);
        var result = $.Deferred();
        this.requests.push(xhr);
        // The run's bookkeeping, not its code: it comes after the end too.
        within(PAGE, function () {
            xhr.always(function () {
                var at = run.requests.indexOf(xhr);
                if (at >= 0)
                    run.requests.splice(at, 1);
            });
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

    $.ajax = function () {
        var run = stamp();
        if (!run)
            return plain.ajax.apply($, arguments);
        return run.ajax.apply(run, arguments);
    };

    // jQuery's tables for every later request: the callbacks a run's code
    // puts in the defaults ($.ajaxSetup: beforeSend, success, error,
    // complete and the status-code map), a prefilter or a transport's
    // factory are the run's, and act no more once it has ended. The rest of
    // the defaults stay the page's.
    var setupCallbacks = ["beforeSend", "success", "error", "complete"];

    function ownedSettings(run, settings) {
        if (!settings || typeof settings !== "object")
            return settings;
        var owned = $.extend({}, settings);
        $.each(setupCallbacks, function (i, key) {
            if (typeof owned[key] === "function" && !(owned[key].pageRunOwner instanceof Run))
                owned[key] = run.own(owned[key], "web answer");
        });
        if (owned.statusCode && typeof owned.statusCode === "object")
            owned.statusCode = ownedCodes(run, owned.statusCode);
        return owned;
    }

    function ownedCodes(run, map) {
        var codes = {};
        $.each(map, function (code, callbacks) {
            codes[code] = ownedArgs(run, [callbacks], "web answer", false)[0];
        });
        return codes;
    }

    // The same callbacks written into the defaults directly
    // ($.ajaxSettings.complete = f, or $.extend($.ajaxSettings, ...), which
    // assigns each key) are the run's whose code writes them.
    function ownDefaultsKey(key) {
        var d = Object.getOwnPropertyDescriptor($.ajaxSettings, key);
        if (d && (!d.configurable || d.get || d.set))
            return;
        var value = d ? d.value : undefined;
        Object.defineProperty($.ajaxSettings, key, {
            configurable: true,
            enumerable: true,
            get: function () {
                return value;
            },
            set: function (next) {
                var run = stamp();
                if (run && key === "statusCode" && next && typeof next === "object")
                    next = ownedCodes(run, next);
                else if (run && typeof next === "function" && !(next.pageRunOwner instanceof Run))
                    next = run.own(next, "web answer");
                value = next;
            }
        });
    }

    if ($.ajaxSettings && typeof $.ajaxSettings === "object")
        $.each(setupCallbacks.concat(["statusCode"]), function (i, key) {
            ownDefaultsKey(key);
        });

    if (typeof $.ajaxSetup === "function") {
        var plainSetup = $.ajaxSetup;
        // With a target it only builds settings (as $.ajax does for each
        // request): the defaults are untouched.
        $.ajaxSetup = function (target, settings) {
            var run = stamp();
            if (!run || settings)
                return plainSetup.apply(this, arguments);
            return plainSetup.call(this, ownedSettings(run, target));
        };
    }

    // A status-code map handed to a request's jqXHR (in its beforeSend, or
    // in a prefilter, say) is the run's whose code hands it over, whoever
    // settles the request.
    function ownStatusCodes(jqXHR) {
        if (!jqXHR || jqXHR.pageRunCodes || typeof jqXHR.statusCode !== "function")
            return;
        var plainCodes = jqXHR.statusCode;
        jqXHR.statusCode = function (map) {
            var run = stamp();
            return plainCodes.call(this, run && map && typeof map === "object"
                                             ? ownedCodes(run, map) : map);
        };
        jqXHR.pageRunCodes = true;
    }

    // Every prefilter added later first makes the jqXHR stamp its maps: one
    // added at the front ("+*") runs before the patch's own.
    function stampingCodesFirst(args) {
        return slice(args).map(function (arg) {
            if (typeof arg !== "function")
                return arg;
            var fn = arg;
            return function (options, originalOptions, jqXHR) {
                ownStatusCodes(jqXHR);
                return fn.apply(this, arguments);
            };
        });
    }

    $.each(["ajaxPrefilter", "ajaxTransport"], function (i, name) {
        var add = $[name];
        if (typeof add !== "function")
            return;
        $[name] = function () {
            var run = stamp();
            var args = run ? ownedArgs(run, arguments, "web request's " +
                                       (i === 0 ? "prefilter" : "transport"), false)
                           : arguments;
            return add.apply(this, i === 0 ? stampingCodesFirst(args) : args);
        };
    });

    // The patch's own prefilter, so that every request's jqXHR stamps its
    // maps even when no other prefilter was added.
    $.ajaxPrefilter(function () {});

    // --- Handlers ------------------------------------------------------------

    // jQuery registers one listener per element and event for all its
    // handlers: that one is the page's, and each handler a run's code binds
    // is the run's (jQuery matches it by its guid when it is unbound), given
    // as a function or in a handle object ({ handler, selector, data }; what
    // jQuery copies from an element to its clone is one too).
    function ownHandler(run, handler) {
        if (!handler.guid)
            handler.guid = $.guid++;
        var owned = run.own(handler, "jQuery handler");
        owned.guid = handler.guid;
        return owned;
    }

    if ($.event && typeof $.event.add === "function") {
        var eventAdd = $.event.add;
        $.event.add = function (elem, types, handler, data, selector) {
            var run = stamp();
            // jQuery takes a handle object's handler first, a function's too.
            if (run && handler && typeof handler.handler === "function")
                handler = $.extend({}, handler, { handler: ownHandler(run, handler.handler) });
            else if (run && typeof handler === "function")
                handler = ownHandler(run, handler);
            return within(PAGE, eventAdd, this, [elem, types, handler, data, selector]);
        };
    }

    // --- Deferreds and animations --------------------------------------------

    // args with each function in it (and in the arrays jQuery's lists
    // accept) the run's, unless a run's already (run.ajax hands over its
    // own); carry: what it throws goes on to the library (a then callback's
    // exception rejects its promise).
    function ownedArgs(run, args, what, carry) {
        var result = [];
        for (var i = 0; i < args.length; ++i) {
            var arg = args[i];
            if (typeof arg === "function" && !(arg.pageRunOwner instanceof Run))
                arg = carry ? run.carry(arg, what) : run.own(arg, what);
            else if (arg && typeof arg === "object" && typeof arg.length === "number")
                arg = ownedArgs(run, arg, what, carry);
            result.push(arg);
        }
        return result;
    }

    // A Deferred's callbacks (done, fail, progress, always; then and catch)
    // are the run's whose code hands them over, whoever settles it. Its
    // methods are its own (jQuery copies them onto each promise it makes of
    // it), so each new Deferred gets the stamping ones before any use.
    var deferredAdds = ["done", "fail", "progress", "then"];

    function ownDeferredAdd(holder, name) {
        var add = holder[name];
        var carry = name === "then";
        var what = carry ? "promise callback" : "Deferred callback";
        holder[name] = function () {
            var run = stamp();
            return add.apply(this, run ? ownedArgs(run, arguments, what, carry) : arguments);
        };
    }

    function ownDeferred(deferred) {
        var promise = deferred.promise();
        for (var i = 0; i < deferredAdds.length; ++i) {
            ownDeferredAdd(promise, deferredAdds[i]);
            ownDeferredAdd(deferred, deferredAdds[i]);
        }
    }

    if (typeof $.Deferred === "function") {
        var plainDeferred = $.Deferred;
        $.Deferred = function (func) {
            return plainDeferred.call(this, function (deferred) {
                ownDeferred(deferred);
                if (typeof func === "function")
                    func.apply(this, arguments);
            });
        };
        // Its hooks (run.js sets the exception hook) are read from it.
        $.each(Object.keys(plainDeferred), function (i, key) {
            $.Deferred[key] = plainDeferred[key];
        });
    }

    // An animation is the page's: the clock, the element's queue and what
    // jQuery does at its end serve the whole page, and go on whatever becomes
    // of the run that asked. The callbacks a run's code gives it (the
    // complete argument, the options' start, step, progress, complete, done,
    // fail and always) are the run's; a step it queues is too, and the queue
    // goes on past it once the run has ended.
    var animationCallbacks = ["complete", "start", "step", "progress", "done", "fail", "always"];

    // animate's arguments (properties, then duration or options, easing,
    // complete, where every function is the completion) with the run's
    // callbacks.
    function ownAnimationArgs(run, args) {
        var result = slice(args);
        for (var i = 1; i < result.length; ++i) {
            var arg = result[i];
            if (typeof arg === "function") {
                result[i] = run.own(arg, "animation callback");
            } else if (i === 1 && arg && typeof arg === "object") {
                var options = $.extend({}, arg);
                $.each(animationCallbacks, function (j, key) {
                    if (typeof options[key] === "function")
                        options[key] = run.own(options[key], "animation callback");
                });
                result[i] = options;
            }
        }
        return result;
    }

    // A step a run's code queues for an element is the run's; once the run
    // has ended, the queue goes on without it.
    function ownQueuedStep(run, step) {
        if (typeof step !== "function")
            return step;
        return function (next) {
            if (run.ended()) {
                run.drop("queued animation step");
                next();
                return undefined;
            }
            return callIn(run, step, this, arguments);
        };
    }

    // jQuery's clock ticks every function on its list (jQuery.timers, which
    // jQuery.fx.timer pushes onto) until one returns false. The list and the
    // clock are the page's; a function a run's code puts on the list is the
    // run's: it ticks as the run's code, and the run's end takes it off.
    var plainSplice = Array.prototype.splice;

    function ownClockTimer(run, list, timer) {
        if (typeof timer !== "function" || timer.pageRunOwner instanceof Run)
            return timer;
        var ticking = run.own(timer, "function on jQuery's clock");
        var handle = null;
        // With what jQuery reads on its timers (elem, anim, queue) for stop
        // and finish.
        var owned = $.extend(function () {
            var more = ticking.apply(this, arguments);
            if (!more)
                handle.forget();
            return more;
        }, timer);
        owned.pageRunOwner = run;
        // Off the list it was put on, and off the one the clock ticks now.
        handle = run.hold("timer", function () {
            $.each(clockList && clockList !== list ? [list, clockList] : [list], function (i, on) {
                var at = on.indexOf(owned);
                if (at >= 0)
                    plainSplice.call(on, at, 1);
            });
        });
        return owned;
    }

    // The list's own ways of adding, each with where its timers begin in its
    // arguments.
    function ownClockAdds(list) {
        if (list.pageRunOwned)
            return;
        Object.defineProperty(list, "pageRunOwned", { value: true });
        $.each([["push", 0], ["unshift", 0], ["splice", 2]], function (i, row) {
            var add = list[row[0]];
            list[row[0]] = function () {
                var run = stamp();
                var args = slice(arguments);
                for (var j = row[1]; run && j < args.length; ++j)
                    args[j] = ownClockTimer(run, list, args[j]);
                return add.apply(this, args);
            };
        });
    }

    // A list put in place of the clock's (jQuery reads $.timers at each
    // tick) stamps as the one before did; the functions it holds are the
    // run's whose code puts it there. A function written into the list by
    // index is the page's.
    var clockList = null;

    function ownClockList(list) {
        clockList = list;
        ownClockAdds(list);
        var d = Object.getOwnPropertyDescriptor($, "timers");
        if (!d || !d.configurable || d.set)
            return;
        Object.defineProperty($, "timers", {
            configurable: true,
            enumerable: d.enumerable,
            get: function () {
                return clockList;
            },
            // Only what was not on the clock's list already: a copy of it
            // keeps the page's running animations the page's.
            set: function (next) {
                var run = stamp();
                if (Array.isArray(next) && !next.pageRunOwned) {
                    var before = Array.isArray(clockList) ? clockList : [];
                    for (var i = 0; run && i < next.length; ++i) {
                        if (before.indexOf(next[i]) < 0)
                            next[i] = ownClockTimer(run, next, next[i]);
                    }
                    ownClockAdds(next);
                }
                clockList = next;
            }
        });
    }

    // What serves the whole page runs as the page's, whoever's code calls it.
    function asPage(holder, name) {
        var call = holder && holder[name];
        if (typeof call === "function")
            holder[name] = function () {
                return within(PAGE, call, this, arguments);
            };
    }

    if ($.fx && $.fn.animate) {
        var plainAnimate = $.fn.animate;
        $.fn.animate = function () {
            var run = stamp();
            return within(PAGE, plainAnimate, this, run ? ownAnimationArgs(run, arguments)
                                                        : arguments);
        };
        // The clock, a delay, and the queue's next step (an animation's
        // start), whoever's step, stop or end lets it go.
        asPage($.fx, "start");
        asPage($.fn, "delay");
        asPage($, "dequeue");
        if (Array.isArray($.timers))
            ownClockList($.timers);
        var plainQueue = $.queue;
        $.queue = function (elem, type, data) {
            var run = stamp();
            if (run && data)
                data = Array.isArray(data) ? data.map(function (step) {
                    return ownQueuedStep(run, step);
                }) : ownQueuedStep(run, data);
            return plainQueue.call(this, elem, type, data);
        };
    }
}(jQuery, window.App && App.Run));
