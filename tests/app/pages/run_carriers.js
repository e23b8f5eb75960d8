// Every carrier of later work the engine offers a page script, and those of
// jQuery's that run a function of no request or animation (its clock, a
// handle object, a status-code map), in shell_host.html
// (run_ends_test.cpp): each row starts its carrier once as
// the page's own code, whose callback comes (so the row can tell), and once
// as a run's code, the run ending at once: that callback never comes, and
// the run's end logs what it released. The handler properties the engine's
// event targets offer are checked against the engine itself.
var RunCarriers = (function () {
    "use strict";

    var api = {};
    var page = "https://content.ravo.test/contentserver/test/";

    // A frame in the page, its window handed to the runs by the program.
    function frame() {
        var element = document.createElement("iframe");
        document.body.appendChild(element);
        return element.contentWindow;
    }

    // Each carrier: start(callback) starts it, provoke() makes its callback
    // due, when the carrier does not by itself.
    var carriers = [
        { label: "a timer given as text", start: function (callback) {
            window.RunCarriersText = callback;
            window.setTimeout("window.RunCarriersText()", 0);
        } },
        { label: "an animation frame", start: function (callback) {
            window.requestAnimationFrame(callback);
        } },
        { label: "a handler property on the document", start: function (callback) {
            document.onclick = callback;
        }, provoke: function () {
            document.body.click();
        }, stop: function () {
            document.onclick = null;
        } },
        { label: "a listener on the document", start: function (callback) {
            document.addEventListener("click", callback);
        }, provoke: function () {
            document.body.click();
        }, stop: function (callback) {
            document.removeEventListener("click", callback);
        } },
        { label: "a jQuery handler on the document", start: function (callback) {
            $(document).on("click.runCarriers", callback);
        }, provoke: function () {
            document.body.click();
        }, stop: function () {
            $(document).off("click.runCarriers");
        } },
        { label: "a message listener", start: function (callback) {
            window.addEventListener("message", callback);
        }, provoke: function () {
            window.postMessage("late", "*");
        }, stop: function (callback) {
            window.removeEventListener("message", callback);
        } },
        { label: "a message port", start: function (callback) {
            var channel = new window.MessageChannel();
            channel.port1.onmessage = callback;
            api.port = channel.port2;
        }, provoke: function () {
            api.port.postMessage("late");
        } },
        { label: "a mutation observer", start: function (callback) {
            api.watched = document.createElement("div");
            new window.MutationObserver(callback).observe(api.watched, { attributes: true });
        }, provoke: function () {
            api.watched.setAttribute("data-late", "1");
        } },
        { label: "a promise", start: function (callback) {
            api.promise = new window.Promise(function (resolve) {
                api.resolve = resolve;
            });
            api.promise.then(callback);
        }, provoke: function () {
            api.resolve(1);
        } },
        { label: "a plain request", start: function (callback) {
            var request = new XMLHttpRequest();
            request.open("GET", page + "plain_answer.txt");
            request.onload = callback;
            request.send();
        } },
        { label: "a request's listener", start: function (callback) {
            var request = new XMLHttpRequest();
            request.addEventListener("load", callback);
            request.open("GET", page + "plain_answer.txt");
            request.send();
        } },
        { label: "a file reader", start: function (callback) {
            var reader = new window.FileReader();
            reader.onload = callback;
            reader.readAsText(new window.Blob(["late"]));
        } },
        { label: "a worker", start: function (callback) {
            var worker = new window.Worker(page + "echo_worker.js");
            worker.onmessage = callback;
        } },
        { label: "a timer through a frame's window", start: function (callback) {
            frame().setTimeout(callback, 0);
        } },
        { label: "an animation frame through a frame's window", start: function (callback) {
            frame().requestAnimationFrame(callback);
        } },
        { label: "a handler property in a frame", start: function (callback) {
            api.frameDocument = frame().document;
            api.frameDocument.onclick = callback;
        }, provoke: function () {
            api.frameDocument.body.click();
        } },
        // The queue goes on past an ended run's step: the page's next one
        // comes.
        { label: "a step queued behind a delay", start: function (callback) {
            api.queued = $("<div>").appendTo(document.body).delay(20).queue(function (next) {
                callback();
                next();
            });
            App.Run.outside(function () {
                api.queued.queue(function (next) {
                    api.queued.data("page step", true);
                    next();
                });
            });
        }, check: function (t) {
            t.eq(api.queued.data("page step"), true, "the page's next step came");
            t.eq(api.queued.queue().length, 0, "the queue went on");
            api.queued.remove();
        } },
        // jQuery's clock ticks a function until it returns false: the
        // ended run's is off the clock at once.
        { label: "a function on jQuery's clock", start: function (callback) {
            $.fx.timer(clockTimer(callback));
        }, stop: stopClockTimer, check: checkClockTimer },
        { label: "a function pushed onto jQuery's timers", start: function (callback) {
            $.timers.push(clockTimer(callback));
            $.fx.start();
        }, stop: stopClockTimer, check: checkClockTimer },
        { label: "a jQuery handle object on the document", start: function (callback) {
            $(document).on("click.runCarriers", { handler: callback });
        }, provoke: function () {
            document.body.click();
        }, stop: function () {
            $(document).off("click.runCarriers");
        } },
        { label: "a jQuery handle object with its selector", start: function (callback) {
            $(document).on("click.runCarriers", { handler: callback, selector: "body" });
        }, provoke: function () {
            document.body.click();
        }, stop: function () {
            $(document).off("click.runCarriers");
        } },
        // An ended run's request is aborted: its status 0 comes at once.
        { label: "a status code's function of a jQuery request", start: function (callback) {
            $.ajax({ url: page + "plain_answer.txt", dataType: "text",
                     statusCode: { 0: callback, 200: [callback] } });
        } },
        // jQuery's page-wide tables: what a run's code puts there is the
        // run's, and acts no more once it has ended (the page's request
        // after it provokes them).
        { label: "a callback given to $.ajaxSetup", start: function (callback) {
            $.ajaxSetup({ complete: callback });
        }, provoke: pageRequest("setup"), stop: function () {
            $.ajaxSetup({ complete: null });
        } },
        { label: "a callback written into $.ajaxSettings", start: function (callback) {
            $.ajaxSettings.complete = callback;
        }, provoke: pageRequest("settings"), stop: function () {
            $.ajaxSettings.complete = null;
        } },
        { label: "callbacks extended into $.ajaxSettings", start: function (callback) {
            $.extend($.ajaxSettings, { success: callback, statusCode: { 200: callback } });
        }, provoke: pageRequest("extended settings"), stop: function () {
            $.extend($.ajaxSettings, { success: null, statusCode: null });
        } },
        { label: "a status code's function given to $.ajaxSetup", start: function (callback) {
            $.ajaxSetup({ statusCode: { 200: callback } });
        }, provoke: pageRequest("setup code"), stop: function () {
            $.ajaxSetup({ statusCode: null });
        } },
        { label: "a prefilter", start: function (callback) {
            $.ajaxPrefilter(function (options) {
                if (options.carrierRow === "prefilter")
                    callback();
            });
        }, provoke: pageRequest("prefilter") },
        { label: "a transport's factory", start: function (callback) {
            $.ajaxTransport("+*", function (options) {
                if (options.carrierRow === "transport")
                    callback();
            });
        }, provoke: pageRequest("transport") },
        // An ended run's request is aborted: its status 0 comes at once.
        { label: "a status code's function given to the request in beforeSend",
          start: function (callback) {
            $.ajax({ url: page + "plain_answer.txt", dataType: "text",
                     beforeSend: function (jqXHR) {
                         jqXHR.statusCode({ 0: callback, 200: callback });
                     } });
        } },
        // A list put in place of jQuery's clock's stamps what is added to it
        // as the one before did, and what it holds when put there.
        { label: "a function pushed onto a replaced list of jQuery's timers",
          start: function (callback) {
            $.timers = $.timers.slice();
            $.timers.push(clockTimer(callback));
            $.fx.start();
        }, stop: stopClockTimer, check: checkClockTimer },
        { label: "a function in a list put in place of jQuery's timers",
          start: function (callback) {
            $.timers = $.timers.concat([clockTimer(callback)]);
            $.fx.start();
        }, stop: stopClockTimer, check: checkClockTimer },
        { label: "a request through a frame's window", start: function (callback) {
            var win = frame();
            var request = new win.XMLHttpRequest();
            request.open("GET", page + "plain_answer.txt");
            request.onload = callback;
            request.send();
        } }
    ];

    // The page's request that provokes what a row put in jQuery's tables.
    function pageRequest(row) {
        return function () {
            App.Run.outside(function () {
                $.ajax({ url: page + "plain_answer.txt", dataType: "text", carrierRow: row });
            });
        };
    }

    // A function for jQuery's clock that counts its ticks in callback and
    // stays on the clock.
    function clockTimer(callback) {
        callback.clockTimer = function () {
            callback();
            return true;
        };
        return callback.clockTimer;
    }

    function stopClockTimer(callback) {
        var at = $.timers.indexOf(callback.clockTimer);
        if (at >= 0)
            $.timers.splice(at, 1);
    }

    function checkClockTimer(t, run, callback) {
        t.eq($.timers.filter(function (timer) {
            return timer === callback.clockTimer || timer.pageRunOwner === run;
        }).length, 0, "the ended run's function left jQuery's clock");
    }

    // Starts the carrier as owner's code (a run, or none: the page), counts
    // its callbacks in hits.
    function startAs(carrier, run, counter) {
        var callback = function () {
            ++counter.hits;
        };
        counter.callback = callback;
        if (run)
            run.enter(function () {
                carrier.start(callback);
            });
        else
            App.Run.outside(function () {
                carrier.start(callback);
            });
    }

    function settle(then) {
        // A page timer, then a page frame, then a page timer again: every
        // carrier above has had its turn by then.
        App.Run.outside(function () {
            window.setTimeout(function () {
                window.requestAnimationFrame(function () {
                    window.setTimeout(then, 50);
                });
            }, 50);
        });
    }

    PT.table("a carrier of an ended run", carriers, function (carrier, t) {
        t.async(10000);
        var own = { hits: 0 };
        startAs(carrier, null, own);
        if (carrier.provoke)
            carrier.provoke();
        t.waitFor(function () {
            return own.hits > 0;
        }, function () {
            if (carrier.stop)
                carrier.stop(own.callback);
            var logs = Host.logs.length;
            var run = App.Run.begin("carrier test");
            var late = { hits: 0 };
            startAs(carrier, run, late);
            run.end("the row ended it");
            if (carrier.provoke)
                carrier.provoke();
            var ended = "-D Sync run " + run.number + " (carrier test) ended";
            settle(t.wrap(function () {
                t.eq(late.hits, 0, "the ended run's callback never came");
                if (carrier.check)
                    carrier.check(t, run, late.callback);
                t.ok(Host.logs.slice(logs).some(function (line) {
                    return line.indexOf(ended) === 0;
                }), "the end logged");
                if (carrier.stop)
                    carrier.stop(late.callback);
                t.done();
            }));
        });
    });

    // What a run's code does to jQuery's tables while it lasts, that the
    // page's own keep going past its end: a copy put in place of the clock's
    // list leaves the page's running animation the page's, and a map a run's
    // prefilter put at the front ("+*") hands a request acts no more once
    // the run has ended.
    PT.table("jQuery's tables past a run's end", [
        { label: "a copy of the clock's list keeps the page's animation", row: "timers" },
        { label: "a map a run's front prefilter hands the page's request", row: "prefilter" }
    ], function (row, t) {
        t.async(10000);
        var run = App.Run.begin("table test");
        if (row.row === "timers") {
            var $moving = $("<div>").css("width", "10px").appendTo(document.body);
            var completed = false;
            App.Run.outside(function () {
                $moving.animate({ width: 200 }, 200, function () {
                    completed = true;
                });
            });
            run.enter(function () {
                $.timers = $.timers.slice();
            });
            t.eq($.timers.filter(function (timer) {
                return timer.pageRunOwner === run;
            }).length, 0, "nothing of the page's stamped as the run's");
            run.end("the row ended it");
            t.waitFor(function () {
                return completed;
            }, function () {
                t.eq($moving.width(), 200, "the page's animation ran to its end");
                $moving.remove();
                t.done();
            });
            return;
        }
        var late = 0;
        var answered = false;
        run.enter(function () {
            $.ajaxPrefilter("+*", function (options, originalOptions, jqXHR) {
                if (options.carrierRow === "front prefilter")
                    jqXHR.statusCode({ 200: function () {
                        ++late;
                    } });
            });
        });
        App.Run.outside(function () {
            $.ajax({ url: page + "plain_answer.txt", dataType: "text",
                     carrierRow: "front prefilter" }).always(function () {
                answered = true;
            });
        });
        run.end("the row ended it");
        t.waitFor(function () {
            return answered;
        }, function () {
            settle(t.wrap(function () {
                t.eq(late, 0, "the ended run's map acted no more");
                t.done();
            }));
        });
    });

    // A script element with an address a run's code inserts is not loaded:
    // it fails as one that could not be; the page's own loads.
    PT.table("a script element", [
        { label: "of a run", run: true },
        { label: "of the page", run: false }
    ], function (row, t) {
        t.async(10000);
        window.RunCarriersScript = 0;
        var element = document.createElement("script");
        element.src = page + "carrier_script.js";
        var outcome = "";
        App.Run.outside(function () {
            element.onload = function () {
                outcome = "loaded";
            };
            element.onerror = function () {
                outcome = "failed";
            };
        });
        if (row.run) {
            var run = App.Run.begin("script test");
            run.enter(function () {
                document.body.appendChild(element);
            });
        } else {
            document.body.appendChild(element);
        }
        t.waitFor(function () {
            return outcome !== "";
        }, function () {
            t.eq(outcome, row.run ? "failed" : "loaded", "outcome");
            t.eq(window.RunCarriersScript, row.run ? 0 : 1, "the script ran");
            if (row.run)
                App.Run.current().end("the row ended it");
            t.done();
        });
    });

    // The engine's own list: every handler property of an event target it
    // offers is the runs', the window's and each interface's, in the page
    // and in a frame's window.
    PT.table("the engine's handler properties", [
        { label: "the page's window", frame: false },
        { label: "a frame's window", frame: true }
    ], function (row, t) {
        var win = row.frame ? frame() : window;
        var missed = [];
        var check = function (holder, where) {
            Object.getOwnPropertyNames(holder).forEach(function (key) {
                if (!/^on[a-z]/.test(key))
                    return;
                var d = Object.getOwnPropertyDescriptor(holder, key);
                if (d && d.set && !d.set.pageRunOwned)
                    missed.push(where + "." + key);
            });
        };
        check(win, "window");
        Object.getOwnPropertyNames(win).forEach(function (name) {
            if (!/^[A-Z]/.test(name) && name.indexOf("webkit") !== 0)
                return;
            var value = null;
            try {
                value = win[name];
            } catch (e) {
                value = null;
            }
            if (typeof value === "function" && value.prototype)
                check(value.prototype, name);
        });
        t.eq(missed, [], "handler properties no run owns");
        t.eq(win.__pageRunsGuarded, true, "handed to the runs");
    });

    return api;
}());
