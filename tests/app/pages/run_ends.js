// What a run can start, for run_ends_test.cpp in shell_host.html: a run's
// first phase, once told (start), starts one thing whose answer, tick or
// signal comes after the run ended; what it would then set off ("effect") reaches the device, the
// web service, the stored state and the next run's phase, so that anything
// of the ended run that still acts shows. The test ends the run, plays the
// late arrivals and waits for RunEnds.settled().
var RunEnds = (function () {
    "use strict";

    var api = { effects: 0, starts: 0, drops: [], sentinel: false, firstRun: null,
                phase: null, what: "", delayMs: 200 };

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

    // The page's own timer due no earlier than what the run set: once it
    // fired, so would have theirs.
    api.waitForTimers = function () {
        App.Run.outside(function () {
            window.setTimeout(function () {
                api.sentinel = true;
            }, api.delayMs);
        });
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
