// One run at a time in the sync controller (run.js) in shell_host.html:
// Synchronize during a run, a phase that throws as it starts, what the
// device hears at the end, and what an ended run still has coming (answers,
// links, timers, errors), which reaches nothing (shell_flows_test.cpp gives
// "StubDevice"). Each run ends done or failed, and a later one can start. A
// negative is proven once the ended run has dropped what came for it (its
// "drop" event, page_run.js) or, for what its end cleared, once a timer of
// the page due no earlier has fired.
(function () {
    "use strict";

    var realBridge = window.JSObject;

    // The bridge members a run uses, should the bridge object not list its
    // members (www/bridge_stand_in.js).
    var bridgeNames = [
        "SIGNAL_backupDone", "SIGNAL_cleanupDone", "SIGNAL_continueWithDevice",
        "SIGNAL_dirCreated", "SIGNAL_entriesReceived", "SIGNAL_entriesRemoved", "SIGNAL_fail",
        "SIGNAL_fileRead", "SIGNAL_fileWritten", "SIGNAL_hideQuickDialog",
        "SIGNAL_returnDailyEntries", "SIGNAL_returnFreeSpace", "SIGNAL_returnSubdirs",
        "SIGNAL_tcTimesSet", "SLOT_changeSyncState", "SLOT_contentTextIds", "SLOT_dialogButtons",
        "SLOT_disconnectFWUpdateSignals", "SLOT_disconnectReadSignals",
        "SLOT_disconnectTimesetSignals", "SLOT_disconnectWriteSignals", "SLOT_doBackup",
        "SLOT_doReset", "SLOT_dontAutosyncDevice", "SLOT_getTimezoneMinutes", "SLOT_getVariable",
        "SLOT_hasOfflineFile", "SLOT_isDeviceListDialog", "SLOT_isOfflineDialog",
        "SLOT_isPageOnItsWayOut", "SLOT_loadAppSetting", "SLOT_openExternalLink", "SLOT_putOnTop",
        "SLOT_readFromLocal", "SLOT_removeEntries", "SLOT_resizeme", "SLOT_resync",
        "SLOT_saveAppSetting", "SLOT_saveVariable", "SLOT_setTCTimes", "SLOT_showDialog",
        "SLOT_showQuickDialog", "SLOT_startSync", "SLOT_stopReqTimer", "SLOT_stopSync",
        "SLOT_syncIsReady", "SLOT_writeToLocal"
    ];

    // The run's first phase records its starts and stays under way until
    // the row ends the run.
    function start() {
        window.JSObject = realBridge;
        delete window.disableSyncResetButton;
        delete window.enableSyncResetButton;
        Host.reset();
        StubDevice.play(JSON.stringify({ flags: "OK" }));
        JSObject.SLOT_changeSyncState(syncStates.Idle);
        StubDevice.clear();
        App.Common.saveAppSetting(CONFIG_TAGNAME_OPENWEBAFTERSYNC, "false");
        var runs = { starts: 0 };
        window.SelfUpdate = function () {
            this.runSyncPhase = function () {
                ++runs.starts;
            };
        };
        App.Common.enableSyncButton();
        return runs;
    }

    function progressRequests() {
        return Host.requests.filter(function (url) {
            return url.indexOf("ui/progress.html") >= 0;
        }).length;
    }

    function stops() {
        return Host.deviceCalls("stopSync").map(function (args) {
            return args[0];
        });
    }

    function lastState() {
        var states = Host.deviceCalls("syncProcessStateChanged");
        return states.length > 0 ? states[states.length - 1][1] : -1;
    }

    // then, once run has dropped what came for it after its end (a kind
    // such as "web answer"; on a fresh stack: the drop may come inside the
    // end's own code).
    function whenDropped(t, run, what, then) {
        var handler = function (event, dropped, kind) {
            if (dropped !== run || kind !== what)
                return;
            App.Run.off("drop", handler);
            afterTimersDue(t, 0, then);
        };
        App.Run.on("drop", handler);
    }

    // then, once a timer of the page set now with delayMs has fired: every
    // timer of a run set before it with no longer a delay would have fired
    // first.
    function afterTimersDue(t, delayMs, then) {
        App.Run.outside(function () {
            window.setTimeout(t.wrap(then), delayMs);
        });
    }

    function dropLogs(run) {
        return Host.logs.filter(function (line) {
            return line.indexOf("-D Sync run " + run.number + " has ended") === 0;
        });
    }

    // A second run refused while one is under way: at once, with nothing
    // set off for later (no run begun, no page asked for).
    function refusedAgain(t, runs, run, pages) {
        $("#pbSynchronize").trigger("click");
        smain.reSync();
        t.ok(Host.logs.indexOf("-D A sync is under way: the request to sync again is " +
                               "refused.") >= 0, "refusal logged");
        t.ok(App.Run.current() === run, "no run begun");
        t.eq(runs.starts, 1, "one run");
        t.eq(progressRequests(), pages, "progress pages asked for");
    }

    PT.table("Synchronize during a run", [
        { label: "refused until the run is done", end: "ready", stop: true },
        { label: "refused until the run failed", end: "error", stop: false },
        { label: "refused after Sync again started the run", syncAgain: true, end: "error",
          stop: false }
    ], function (row, t) {
        var runs = start();
        t.async(10000);
        if (row.syncAgain) {
            App.Common.parseLocalReply("GENERAL_ERROR");
            smain.errorCase();
            $("#button_syncagain").trigger("click");
        } else {
            $("#pbSynchronize").trigger("click");
        }
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            t.ok($("#button_synchronize").hasClass("buttonDisabled"), "Synchronize disabled");
            refusedAgain(t, runs, smain.run, 1);
            StubDevice.clear();
            if (row.end === "ready") {
                Host.asRun(function () {
                    smain.syncReady();
                });
            } else {
                App.Common.parseLocalReply("GENERAL_ERROR");
                smain.errorCase();
            }
            t.eq(stops(), [row.stop], "the device hears the end once");
            t.ok(!$("#button_synchronize").hasClass("buttonDisabled"), "Synchronize enabled");
            $("#pbSynchronize").trigger("click");
            t.waitFor(function () {
                return runs.starts === 2;
            }, function () {
                t.done();
            });
        });
    });

    // A run the page starts by itself once its first page is up (a device
    // plugged in) is guarded as a clicked one: Synchronize and the reset
    // buttons stay off until it ends.
    PT.table("a run the page starts itself", [
        { label: "refuses Synchronize and reset until it is done", end: "ready" },
        { label: "refuses them until it failed", end: "error" }
    ], function (row, t) {
        var runs = start();
        var resets = { disabled: 0, enabled: 0 };
        window.disableSyncResetButton = function () {
            ++resets.disabled;
        };
        window.enableSyncResetButton = function () {
            ++resets.enabled;
        };
        // A window with a device (www/bridge_stand_in.js).
        window.JSObject = bridgeStandIn(realBridge, [], {
            SLOT_isDeviceListDialog: function () {
                return false;
            }
        });
        t.async(10000);
        smain.firstPageShown = true;
        smain.afterFirstPage();
        window.JSObject = realBridge;
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            t.ok(smain.runUnderWay(), "a run under way");
            t.ok($("#button_synchronize").hasClass("buttonDisabled"), "Synchronize disabled");
            t.eq(resets.disabled, 1, "reset buttons disabled");
            resets.enabled = 0;
            refusedAgain(t, runs, smain.run, 0);
            StubDevice.clear();
            if (row.end === "ready") {
                Host.asRun(function () {
                    smain.syncReady(false);
                });
            } else {
                App.Common.parseLocalReply("GENERAL_ERROR");
                smain.errorCase();
            }
            t.eq(stops().length, 1, "the device hears the end once");
            t.ok(resets.enabled > 0, "reset buttons enabled again");
            t.ok(!$("#button_synchronize").hasClass("buttonDisabled"), "Synchronize enabled");
            $("#pbSynchronize").trigger("click");
            t.waitFor(function () {
                return runs.starts === 2;
            }, function () {
                t.done();
            });
        });
    });

    // After the error case: the general error, the device told the sync
    // failed, and a later run starts.
    function ended(t, runs) {
        t.eq(errorDlgValues.text_id, "i18n.error_message_libgeneralerror", "general error");
        t.eq($("#index_header").text(), "Something went wrong", "header");
        t.eq(lastState(), syncStates.SyncError, "state");
        t.eq(stops(), [false], "the device hears of the failure");
        t.ok(!$("#button_synchronize").hasClass("buttonDisabled"), "Synchronize enabled");
        var before = runs.starts;
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === before + 1;
        }, function () {
            t.done();
        });
    }

    // A phase that throws as it starts: the general error through the error
    // case, the device told the sync failed, and a later run starts.
    PT.table("a phase that throws", [
        { label: "the version check", where: "selfupdate" },
        { label: "a sync phase's run", where: "run" },
        { label: "a sync phase's constructor", where: "constructor" },
        { label: "the device information phase", where: "device_info" }
    ], function (row, t) {
        var runs = start();
        var starts = 0;
        if (row.where === "selfupdate") {
            window.SelfUpdate = function () {
                this.runSyncPhase = function () {
                    ++starts;
                    if (starts === 1)
                        throw new TypeError("broken phase");
                    ++runs.starts;
                };
            };
        }
        t.async(10000);
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1 || smain.errorShown;
        }, function () {
            if (row.where === "run") {
                window.Exercises = function () {
                    this.runSyncPhase = function () {
                        throw new TypeError("broken phase");
                    };
                };
                Host.asRun(function () {
                    smain.processSynclogic({ files: ["exercises"] });
                });
            } else if (row.where === "constructor") {
                window.Exercises = function () {
                    throw new TypeError("broken constructor");
                };
                Host.asRun(function () {
                    smain.processSynclogic({ files: ["exercises"] });
                });
            } else if (row.where === "device_info") {
                window.DeviceInfo = function () {
                    this.runSyncPhase = function () {
                        throw new TypeError("broken phase");
                    };
                };
                smain.runSyncPhases();
            }
            t.waitFor(function () {
                return smain.errorShown;
            }, function () {
                ended(t, runs);
            });
        });
    });

    // Puts the progress page back into the content area.
    function progressPageBack(then) {
        $.ajax({ url: "../ui/progress.html", dataType: "text" }).done(function (html) {
            $("#pageContent").html(html);
            $(then);
        });
    }

    // The device leaves a clicked run before the login: the device list
    // ends the run, and Synchronize starts the next one.
    PT.table("a device that leaves before the login", [
        { label: "Synchronize then starts a new run" }
    ], function (row, t) {
        var runs = start();
        t.async(10000);
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            window.progTCDisappeared(null, "7", "00000007");
            t.waitFor(function () {
                return $("#pageContent #wulist").length > 0 &&
                       !$("#button_synchronize").hasClass("buttonDisabled");
            }, function () {
                t.eq(smain.runUnderWay(), false, "the run ended");
                t.ok(Host.deviceCalls("syncProcessStateChanged").some(function (args) {
                    return args[1] === syncStates.SyncError;
                }), "stored as interrupted");
                t.eq(stops(), [false], "the device hears of the failure");
                $("#pbSynchronize").trigger("click");
                t.waitFor(function () {
                    return runs.starts === 2;
                }, function () {
                    progressPageBack(t.wrap(function () {
                        t.done();
                    }));
                });
            });
        });
    });

    // An error no script catches in a callback of the run ends the run in
    // the general error, with its message and place in the log; the run
    // catches what its own callbacks throw.
    PT.table("a phase callback that throws", [
        { label: "a web answer's callback", where: "web", text: "broken web answer" },
        { label: "a device answer's callback", where: "device", text: "broken device answer" },
        { label: "a timer's callback", where: "timer", text: "broken timer" },
        { label: "a promise's callback", where: "promise", text: "broken promise" }
    ], function (row, t) {
        var runs = start();
        smain.eLocal = new App.LocalEndpoint("/U/0");
        window.Exercises = function () {
            this.runSyncPhase = function () {
                var fail = function () {
                    throw new TypeError(row.text);
                };
                if (row.where === "web")
                    smain.eContent.read("ui/progress.html", this, fail, function () {}, "text/html");
                else if (row.where === "device")
                    smain.eLocal.read("A/B.BPB", this, fail, function () {});
                else if (row.where === "timer")
                    window.setTimeout(fail, 0);
                else
                    $.Deferred().resolve().then(fail);
            };
        };
        t.async(10000);
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            StubDevice.clear();
            Host.asRun(function () {
                smain.processSynclogic({ files: ["exercises"] });
            });
            t.waitFor(function () {
                return smain.errorShown;
            }, function () {
                t.ok(Host.logs.some(function (line) {
                    return line.indexOf("-D Page error: ") === 0 && line.indexOf(row.text) > 0 &&
                           / \(.+\)$/.test(line);
                }), "message and place logged");
                ended(t, runs);
            });
        });
    });

    // What a run asked for that comes after it ended (the device went
    // meanwhile) acts no more: the first error stays, the device hears of it
    // once, and the drop is logged once.
    PT.table("late answers of an ended run", [
        { label: "a web answer", what: "web", status: 200 },
        { label: "a web failure", what: "web", status: 500 },
        { label: "a device read", what: "read" },
        { label: "a device write", what: "write" },
        { label: "a device delete", what: "delete" }
    ], function (row, t) {
        var runs = start();
        Host.setRoutes([Host.route("GET", "/contentserver/test/late.json", row.status || 200,
                                   { late: true }, { delayMs: 400 })]);
        smain.eLocal = new App.LocalEndpoint("/U/0");
        var answers = 0;
        var answered = function () {
            ++answers;
        };
        var dropped = { web: "web answer", read: "device read answer",
                        write: "device write answer", "delete": "device operation answer" };
        var starts = {
            web: function (phase) {
                smain.eContent.read("test/late.json", phase, answered, answered,
                                    "application/json");
            },
            read: function (phase) {
                smain.eLocal.read("A/B.BPB", phase, answered, answered);
            },
            write: function (phase) {
                smain.eLocal.write("A/B.BPB", phase, answered, answered, "text/plain", "x");
            },
            "delete": function (phase) {
                smain.eLocal.removeEntries(phase, answered, answered, ["/U/0/A/B.BPB"]);
            }
        };
        window.Exercises = function () {
            this.runSyncPhase = function () {
                starts[row.what](this);
                // The device goes before the answer arrives.
                App.Common.parseLocalReply("TC_CONNECTION_LOST");
                smain.errorCase();
            };
        };
        smain.errorCase = Host.spy("errorCase", smain.errorCase);
        t.async(10000);
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            var run = smain.run;
            StubDevice.clear();
            whenDropped(t, run, dropped[row.what], function () {
                t.eq(answers, 0, "the phase hears nothing");
                t.eq(Host.calls.errorCase.length, 1, "one error case");
                t.eq($("#pageInstrText").text(), "The device went away.", "message");
                t.eq(stops(), [false], "the device hears the end once");
                t.eq(dropLogs(run).length, 1, "logged once");
                t.done();
            });
            run.enter(function () {
                smain.processSynclogic({ files: ["exercises"] });
            });
        });
    });

    // The device hears success only when every phase succeeded.
    PT.table("the end of a run", [
        { label: "every phase done", fail: 0, status: 0, stop: [true], state: "SyncDone" },
        { label: "a phase failed through its fail status", fail: 1, status: 0, stop: [false],
          state: "SyncError" },
        { label: "a phase failed through its status", fail: 0, status: -1, stop: [false],
          state: "SyncError" }
    ], function (row, t) {
        start();
        window.Exercises = function () {
            this.syncStatus = row.status;
            this.syncFailStatus = row.fail;
            this.runSyncPhase = function () {
                window.setTimeout(function () {
                    smain.syncPhaseReady();
                }, 0);
            };
        };
        t.async(10000);
        Host.asRun(function () {
            smain.processSynclogic({ files: ["exercises"] });
        });
        t.waitFor(function () {
            return stops().length > 0;
        }, function () {
            t.eq(stops(), row.stop, "stop");
            t.eq(lastState(), syncStates[row.state], "state");
            t.done();
        });
    });

    // A run waiting for a device answer ends (the device went); the answer
    // its links wait for, or a failure of the next run's own request on the
    // shared SIGNAL_fail, then arrives: the ended run goes no further.
    PT.table("an ended run's links", [
        { label: "the clocks set", what: "times", flags: "OK" },
        { label: "the clocks not set", what: "times", flags: "GENERAL_ERROR" },
        { label: "a failure of the next run", what: "next run" },
        { label: "a backup done", what: "backup" }
    ], function (row, t) {
        var runs = start();
        var goneOn = [];
        var endRun = function () {
            App.Common.parseLocalReply("TC_CONNECTION_LOST");
            smain.errorCase();
        };
        var flagsFor = {};
        if (row.flags)
            flagsFor.setTCTimes = row.flags;
        if (row.what === "next run")
            StubDevice.silence();
        else
            StubDevice.play(JSON.stringify({ flags: "OK", flagsFor: flagsFor,
                                             backupDir: "/b" }));
        // The run ends as its request leaves: its answer comes after.
        window.JSObject = bridgeStandIn(realBridge, bridgeNames, {
            SLOT_setTCTimes: function () {
                realBridge.SLOT_setTCTimes.apply(realBridge, arguments);
                endRun();
            },
            SLOT_doBackup: function () {
                realBridge.SLOT_doBackup.apply(realBridge, arguments);
                endRun();
            }
        });
        Host.setRoutes([Host.route("GET", "/v2/time/*", 200,
                                   { utc: "2026-12-11T07:00:00Z", local: "" })]);
        smain.eRemote = new App.RemoteEndpoint("https://content.ravo.test/v2");
        // The page's own witness of the backup's answer.
        var backups = 0;
        var witness = App.Run.outside(function () {
            return App.Run.link("SIGNAL_backupDone", function () {
                ++backups;
            });
        });
        window.Exercises = function () {
            this.runSyncPhase = function () {
                if (row.what === "backup") {
                    // As a phase script connects, straight to the bridge.
                    JSObject.SIGNAL_backupDone.connect(function () {
                        goneOn.push("reset");
                        JSObject.SLOT_doReset(false, true);
                    });
                    JSObject.SLOT_doBackup("/U/0/S", "", "");
                } else {
                    smain.getServerTimes(function () {
                        goneOn.push("times");
                    });
                }
            };
        };
        function judge() {
            witness.release();
            window.JSObject = realBridge;
            t.eq(goneOn, [], "the ended run went no further");
            t.eq(Host.deviceCalls("doReset").length, 0, "the device not reset");
            t.done();
        }
        t.async(10000);
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            var run = smain.run;
            if (row.what === "backup") {
                t.waitFor(function () {
                    return backups > 0;
                }, judge);
            } else {
                whenDropped(t, run, "clock setting answer", judge);
            }
            run.enter(function () {
                smain.processSynclogic({ files: ["exercises"] });
            });
            if (row.what !== "next run")
                return;
            t.waitFor(function () {
                return run.ended();
            }, function () {
                window.JSObject = realBridge;
                StubDevice.play(JSON.stringify({ flags: "OK" }));
                $("#pbSynchronize").trigger("click");
                // A request of the next run fails before any answer of the
                // ended run's came.
                t.waitFor(function () {
                    return runs.starts === 2;
                }, function () {
                    realBridge.SIGNAL_fail("", "FILE_OPERATION_FAILED", "");
                });
            });
        });
    });

    // What an ended run scheduled never runs: its end cleared it, so it
    // ends no phase of the next run, and what it would throw ends nothing.
    PT.table("an ended run's timer", [
        { label: "a phase's end", what: "ready" },
        { label: "an exception", what: "throw" }
    ], function (row, t) {
        var runs = start();
        var fired = 0;
        window.Exercises = function () {
            this.runSyncPhase = function () {
                window.setTimeout(function () {
                    ++fired;
                    if (row.what === "throw")
                        throw new TypeError("late timer");
                    smain.syncPhaseReady();
                }, 0);
                App.Common.parseLocalReply("TC_CONNECTION_LOST");
                smain.errorCase();
            };
        };
        t.async(10000);
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            smain.run.enter(function () {
                smain.processSynclogic({ files: ["exercises", "exercises"] });
            });
            $("#pbSynchronize").trigger("click");
            t.waitFor(function () {
                return runs.starts === 2;
            }, function () {
                StubDevice.clear();
                smain.syncIndex = 0;
                smain.syncPhaseObjs = [{ runSyncPhase: function () {} }];
                smain.errorShown = false;
                afterTimersDue(t, 0, function () {
                    t.eq(fired, 0, "the timer was cleared");
                    t.ok(smain.runUnderWay(), "the next run goes on");
                    t.eq(smain.errorShown, false, "no error shown");
                    t.eq(smain.syncIndex, 0, "the next run's phase not ended");
                    t.eq(stops(), [], "the device hears no end");
                    Host.asRun(function () {
                        smain.syncReady(false);
                    });
                    t.done();
                });
            });
        });
    });

    // A page error ends the run under way only: none between runs, and not
    // a run that began after the error.
    PT.table("a page error", [
        { label: "with no run under way", run: false },
        { label: "of a run that ended before its error case", run: true }
    ], function (row, t) {
        var runs = start();
        smain.errorCase = Host.spy("errorCase", smain.errorCase);
        t.async(10000);
        if (!row.run) {
            App.reportPageError("between runs", "");
            afterTimersDue(t, 0, function () {
                t.eq(Host.calls.errorCase.length, 0, "no error case");
                t.done();
            });
            return;
        }
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            App.reportPageError("raised in the first run", "");
            Host.asRun(function () {
                smain.syncReady(false);
            });
            $("#pbSynchronize").trigger("click");
            t.waitFor(function () {
                return runs.starts === 2;
            }, function () {
                afterTimersDue(t, 0, function () {
                    t.eq(Host.calls.errorCase.length, 0, "no error case");
                    t.ok(smain.runUnderWay(), "the second run goes on");
                    Host.asRun(function () {
                        smain.syncReady(false);
                    });
                    t.done();
                });
            });
        });
    });

    // The page's automatic start comes after a Synchronize click, or after a
    // resync or factory reset the settings panel began: no second run.
    PT.table("the automatic start", [
        { label: "after a Synchronize click", what: "click" },
        { label: "during a resync", what: "resync" },
        { label: "during a factory reset", what: "factory reset" }
    ], function (row, t) {
        var runs = start();
        window.ResetSync = function () {
            this.runSyncPhase = function () {};
        };
        window.JSObject = bridgeStandIn(realBridge, bridgeNames, {
            SLOT_isDeviceListDialog: function () {
                return false;
            }
        });
        t.async(10000);
        if (row.what === "click")
            $("#pbSynchronize").trigger("click");
        else if (row.what === "resync")
            smain.resetSync();
        else
            smain.beginRun("factory reset");
        t.waitFor(function () {
            return row.what !== "click" || runs.starts === 1;
        }, function () {
            var run = smain.run;
            smain.firstPageShown = true;
            smain.afterFirstPage();
            window.JSObject = realBridge;
            t.ok(App.Run.current() === run, "no run started by the page");
            t.eq(runs.starts, row.what === "click" ? 1 : 0, "runs");
            t.ok(Host.logs.indexOf("-D A sync is under way: the automatic start is " +
                                   "refused.") >= 0, "logged");
            App.Common.parseLocalReply("GENERAL_ERROR");
            smain.errorCase();
            t.done();
        });
    });

    // A resync whose phase throws in a callback: the general error through
    // the error case, its flag cleared, the device told, and Synchronize
    // starts a run again.
    PT.table("a resync that throws", [
        { label: "in a timer", where: "timer" },
        { label: "in a device answer", where: "device" }
    ], function (row, t) {
        var runs = start();
        smain.eLocal = new App.LocalEndpoint("/U/0");
        window.ResetSync = function () {
            this.runSyncPhase = function () {
                App.syncMain.resetSyncOngoing = true;
                var fail = function () {
                    throw new TypeError("broken resync");
                };
                if (row.where === "timer")
                    window.setTimeout(fail, 0);
                else
                    smain.eLocal.read("A/B.BPB", this, fail, function () {});
            };
        };
        t.async(10000);
        smain.resetSync();
        t.ok(smain.runUnderWay(), "the resync is a run");
        t.waitFor(function () {
            return smain.errorShown;
        }, function () {
            t.eq(smain.resetSyncOngoing, false, "the resync's flag cleared");
            ended(t, runs);
        });
    });

    // A run ends while the device still owes it a read (the device stays);
    // the next run reads on the same endpoint: the device answers in order,
    // its first answer is the ended run's, and the next run's read goes out
    // only after it.
    PT.table("the local endpoint of the next run", [
        { label: "a late read answer of the ended run", signal: "SIGNAL_fileRead" },
        { label: "a late read failure of the ended run", signal: "SIGNAL_fail" }
    ], function (row, t) {
        var runs = start();
        StubDevice.silence();
        smain.eLocal = new App.LocalEndpoint("/U/0");
        var got = [];
        function reads() {
            return Host.deviceCalls("readFromFile").map(function (args) {
                return args[0];
            });
        }
        t.async(10000);
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            var first = smain.run;
            // Each read is its run's code's.
            first.enter(function () {
                smain.eLocal.read("A/FIRST.BPB", smain, function (data) {
                    got.push("first run: " + data);
                }, function () {
                    got.push("first run failed");
                });
            });
            App.Common.parseLocalReply("GENERAL_ERROR");
            smain.errorCase();
            $("#pbSynchronize").trigger("click");
            t.waitFor(function () {
                return runs.starts === 2;
            }, function () {
                Host.asRun(function () {
                    smain.eLocal.read("A/SECOND.BPB", smain, function (data) {
                        got.push("second run: " + data);
                    }, function () {
                        got.push("second run failed");
                    });
                });
                t.eq(reads(), ["/U/0/A/FIRST.BPB"], "the next run's read waits");
                if (row.signal === "SIGNAL_fileRead")
                    realBridge.SIGNAL_fileRead("first", "OK", "");
                else
                    realBridge.SIGNAL_fail("", "FILE_OPERATION_FAILED", "");
                t.eq(dropLogs(first).length, 1, "the ended run's answer dropped");
                t.eq(reads(), ["/U/0/A/FIRST.BPB", "/U/0/A/SECOND.BPB"], "then it goes out");
                realBridge.SIGNAL_fileRead("second", "OK", "");
                t.eq(got, ["second run: second"], "each answer to its own run");
                Host.asRun(function () {
                    smain.syncReady(false);
                });
                t.done();
            });
        });
    });

    // A request the page made outside any run whose answer never comes holds
    // no later request for ever: it is given up after owedAnswerMs, and the
    // next run's read goes out and has its answer. So is one the page makes
    // from the answer of a request answered during its own call.
    PT.table("a page's request whose answer is lost", [
        { label: "the next run's read goes out once it is given up", paths: ["A/PAGE.BPB"] },
        { label: "asked again from an answer that came during the request", inside: true,
          paths: ["A/PAGE.BPB", "A/AGAIN.BPB"], pageGot: ["page: "] }
    ], function (row, t) {
        var runs = start();
        StubDevice.silence();
        var owed = App.pageTiming.owedAnswerMs;
        App.pageTiming.owedAnswerMs = 300;
        var got = [];
        function reads() {
            return Host.deviceCalls("readFromFile").map(function (args) {
                return args[0];
            });
        }
        function read(path, who, then) {
            new App.LocalEndpoint("/U/0").read(path, smain, function (data) {
                got.push(who + ": " + data);
                if (then)
                    then();
            }, function () {
                got.push(who + " failed");
            });
        }
        t.async(10000);
        App.Run.outside(function () {
            if (!row.inside) {
                read("A/PAGE.BPB", "page");
                return;
            }
            StubDevice.answerInside(true);
            StubDevice.play("{}");
            read("A/PAGE.BPB", "page", function () {
                StubDevice.silence();
                read("A/AGAIN.BPB", "page again");
            });
            StubDevice.answerInside(false);
        });
        var pageReads = row.paths.map(function (path) {
            return "/U/0/" + path;
        });
        $("#pbSynchronize").trigger("click");
        t.waitFor(function () {
            return runs.starts === 1;
        }, function () {
            Host.asRun(function () {
                read("A/RUN.BPB", "run");
            });
            t.eq(reads(), pageReads, "the run's read waits");
            t.waitFor(function () {
                return reads().length === pageReads.length + 1;
            }, function () {
                App.pageTiming.owedAnswerMs = owed;
                t.ok(Host.logs.indexOf("-D No answer came for the device read of the page; " +
                                       "the next request goes ahead.") >= 0, "given up, logged");
                realBridge.SIGNAL_fileRead("answer", "OK", "");
                t.eq(got, (row.pageGot || []).concat(["run: answer"]), "the run has its answer");
                Host.asRun(function () {
                    smain.syncReady(false);
                });
                t.done();
            });
        });
    });
}());
