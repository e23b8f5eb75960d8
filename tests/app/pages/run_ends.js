// What a run can start, for run_ends_test.cpp in shell_host.html: a run's
// first phase, once told (start), starts one thing whose answer, tick, frame
// or event comes after the run ended, through each carrier the engine
// offers; what it would then set off ("effect") reaches the device, the web
// service, the stored state and the next run's phase, so that anything of
// the ended run that still acts shows. The test ends the run, plays the
// late arrivals and waits for RunEnds.sentinel (and, for a request the run
// made itself, for that request to have settled).
var RunEnds = (function () {
    "use strict";

    var api = { effects: 0, starts: 0, drops: [], sentinel: false, firstRun: null,
                phase: null, what: "", delayMs: 200, request: null, animated: null,
                pageSettled: true, clockTimer: null };

    var late = "https://content.ravo.test/contentserver/test/";

    // A request of the engine's own, held by the test until it lets go.
    function heldRequest(name, onload) {
        var request = new XMLHttpRequest();
        request.open("GET", late + name);
        request.onload = onload;
        request.send();
        api.request = request;
        return request;
    }

    // An element the run animates: the page's clock completes it later.
    function animated() {
        api.animated = $("<div>").appendTo(document.body);
        return api.animated;
    }

    // A function for jQuery's clock that acts once the run's timers would
    // have, then leaves the clock.
    function clockTimer() {
        var since = Date.now();
        api.clockTimer = function () {
            if (Date.now() - since < api.delayMs)
                return true;
            effect();
            return false;
        };
        return api.clockTimer;
    }

    // Whether jQuery's clock still holds the run's function.
    function onTheClock() {
        return $.timers.some(function (timer) {
            return timer === api.clockTimer ||
                   (api.firstRun !== null && timer.pageRunOwner === api.firstRun);
        });
    }

    // The page's own code settles deferred later, and takes its own turn
    // after the run's callbacks would have had theirs.
    function pageResolves(deferred) {
        api.pageSettled = false;
        App.Run.outside(function () {
            deferred.then(function () {
                api.pageSettled = true;
            });
            window.setTimeout(function () {
                deferred.resolve("late");
            }, api.delayMs);
        });
    }

    function effect() {
        ++api.effects;
        JSObject.SLOT_changeSyncState(syncStates.SyncOn);
        JSObject.SLOT_readFromLocal("/U/0/EFFECT.BPB", "true");
        $.ajax({ url: "https://content.ravo.test/v2/effect", type: "GET" });
        smain.syncPhaseReady();
    }

    var starts = {
        "device read": function (phase) {
            smain.eLocal.read("A/LATE.BPB", phase, effect, effect);
        },
        "device write": function (phase) {
            smain.eLocal.write("A/LATE.BPB", phase, effect, effect, "text/plain", "x");
        },
        "device delete": function (phase) {
            smain.eLocal.removeEntries(phase, effect, effect, ["/U/0/A/LATE.BPB"]);
        },
        "web read": function (phase) {
            smain.eContent.read("test/late.json", phase, effect, effect, "application/json");
        },
        "raw ajax": function () {
            $.ajax({ url: "https://content.ravo.test/contentserver/test/late-ajax.json",
                     dataType: "json" }).always(effect);
        },
        // As a phase script connects, straight to the bridge.
        "bridge link": function () {
            JSObject.SIGNAL_continueWithDevice.connect(effect);
        },
        "timeout": function () {
            window.setTimeout(effect, api.delayMs);
        },
        "interval": function () {
            window.setInterval(effect, api.delayMs);
        },
        "plain request": function () {
            heldRequest("late-request.json", effect);
        },
        "request promise": function () {
            new window.Promise(function (resolve) {
                var request = heldRequest("late-promise.json", function () {
                    resolve(request.responseText);
                });
            }).then(effect);
        },
        // A loop of frames that acts once the run's timers would have: a
        // navigation ends the run only as it starts, frames later.
        "animation frame": function () {
            var since = Date.now();
            window.requestAnimationFrame(function frame() {
                if (Date.now() - since >= api.delayMs)
                    effect();
                else
                    window.requestAnimationFrame(frame);
            });
        },
        "animation completion": function () {
            animated().animate({ opacity: 0 }, api.delayMs, effect);
        },
        "fade completion": function () {
            animated().fadeOut(api.delayMs, effect);
        },
        // Its steps come while the run lasts: the last one, after the end.
        "animation options": function () {
            animated().animate({ opacity: 0 }, {
                duration: api.delayMs, easing: "linear", done: effect, always: effect,
                complete: effect, step: function (now, tween) {
                    if (tween.pos >= 1)
                        effect();
                }
            });
        },
        "animation promise": function () {
            animated().fadeOut(api.delayMs).promise().done(effect);
        },
        // Settled by the page's own code, as a library's Deferred may be.
        "Deferred done": function () {
            var deferred = $.Deferred();
            deferred.done(effect);
            pageResolves(deferred);
        },
        "Deferred then": function () {
            var deferred = $.Deferred();
            deferred.then(effect);
            pageResolves(deferred);
        },
        // jQuery's clock ticks it until it returns false: past the run's
        // end, unless the end takes it off.
        "clock timer": function () {
            $.fx.timer(clockTimer());
        },
        "timers push": function () {
            $.timers.push(clockTimer());
            $.fx.start();
        },
        // What the next run's click (or any later one) would fire.
        "handle object handler": function () {
            $(document).on("click", { handler: effect });
        },
        // The request's abort at the run's end answers status 0.
        "status code": function () {
            $.ajax({ url: late + "late-status.json", dataType: "json",
                     statusCode: { 0: effect, 200: effect } });
        },
        // The facade's signal as the bridge's own.
        "real signal link": function () {
            JSObject.SIGNAL_continueWithDevice.realSignal().connect(effect);
        },
        "frame timer": function () {
            var frame = document.createElement("iframe");
            document.body.appendChild(frame);
            frame.contentWindow.setTimeout(effect, api.delayMs);
        },
        // What the next run's click (or any later one) would fire.
        "document listener": function () {
            document.addEventListener("click", effect);
        },
        // The first-time use's poll: its login would set the clocks, the
        // state and go on.
        "long poll": function () {
            smain.authenticateObj = { name: "authenticate", publicToken: "pt", secretToken: "st",
                                      firstTimeUse: true, getUserId: effect };
            smain.startLoginSso();
        }
    };

    // A run under way whose first phase will start what; the second run's
    // first phase starts nothing.
    api.begin = function (what) {
        api.what = what;
        Host.reset();
        StubDevice.silence();
        JSObject.SLOT_changeSyncState(syncStates.Idle);
        StubDevice.clear();
        App.Common.saveAppSetting(CONFIG_TAGNAME_OPENWEBAFTERSYNC, "false");
        App.Common.setSessionVariable(CONFIG_TAGNAME_CURRENTTCDEVID, "00000FA1");
        App.pageTiming.ssoBackoffMs = api.delayMs;
        smain.eLocal = new App.LocalEndpoint("/U/0");
        smain.eRemote = new App.RemoteEndpoint(App.Common.loadAppSetting(CONFIG_TAGNAME_REMOTEURL));
        // The device events, as the shell connects them at its start.
        App.Run.outside(function () {
            App.Run.link("SIGNAL_tcDisappeared", function () {
                smain.tcDisappeared.apply(smain, arguments);
            });
        });
        App.Run.on("drop", function (event, run) {
            if (run === api.firstRun)
                api.drops.push(run);
        });
        window.SelfUpdate = function () {
            this.runSyncPhase = function () {
                ++api.starts;
                if (api.starts > 1)
                    return;
                api.firstRun = App.Run.context();
                api.phase = this;
                // The device's sync reported as started, as the shell does.
                JSObject.SLOT_changeSyncState(syncStates.SyncOn);
            };
        };
        App.Common.enableSyncButton();
        $("#pbSynchronize").trigger("click");
    };

    // The phase starts it now, as its run's code. The test ends the run
    // before the page's event loop runs again: no timer of it is due yet.
    api.start = function () {
        api.firstRun.enter(function () {
            starts[api.what](api.phase);
        });
    };

    // The page's own timer due no earlier than what the run set, then the
    // page's own animation frame (a frame's callbacks run in the order they
    // were asked for), and a click on the document; then the end of the
    // run's animation on the page's clock and the page's own turn on a
    // Deferred it settles, and the run's function off jQuery's clock: once
    // they came, so would have theirs.
    api.waitForTimers = function () {
        App.Run.outside(function () {
            var settled = function () {
                if ((api.animated && api.animated.is(":animated")) || !api.pageSettled ||
                    onTheClock())
                    window.setTimeout(settled, 10);
                else
                    api.sentinel = true;
            };
            window.setTimeout(function () {
                window.requestAnimationFrame(settled);
            }, api.delayMs);
            document.body.click();
        });
    };

    // Whether the request the run made itself is over: answered, or aborted
    // by the run's end.
    api.requestSettled = function () {
        return !api.request || api.request.readyState === 4 || api.request.readyState === 0;
    };

    api.errorCase = function () {
        App.Common.parseLocalReply("TC_CONNECTION_LOST");
        smain.errorCase();
    };

    api.navigate = function () {
        location.href = "hold.html";
    };

    // Synchronize once the first run has ended: the next run.
    api.next = function () {
        $("#pbSynchronize").trigger("click");
    };

    // Whether the second run is under way untouched: its phase not ended,
    // no error shown.
    api.nextRunUntouched = function () {
        return smain.runUnderWay() && smain.run !== api.firstRun && smain.syncIndex === 0 &&
               !smain.errorShown;
    };

    return api;
}());
