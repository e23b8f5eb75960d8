// The main page's controller: SyncMain carries one synchronisation from the
// start of the page to its summary or its error. It loads the translations
// and the sync phase scripts from the content server, shows the device list
// or the progress page, hands over to the phases and collects their
// results. Each sync, resync and factory reset is a run (page_run.js) that
// owns what it starts; the controller's flags are the current run's. Loaded
// after jQuery, bridge.js, page_run.js, page_run_jquery.js, endpoint.js and
// common.js.
//
// This file holds the controller's core (its phase table, one run at a
// time, the page's start, device events, translations) and the helpers its
// other files share (App.SyncMain.shared); each of those adds members for
// one concern and is loaded right after it:
//   run_sync.js           a sync's start, the device's state, its summary
//   run_factory_reset.js  the factory reset
//   run_login.js          login, first-time use, the server's time
//   run_phases.js         loading and running the phase scripts
//   run_dialogs.js        fragments, the error case and the error page
//
// The bridge evaluates "App.syncMain.errorCase();" and "smain.errorCase();"
// by name, and the phase scripts call the controller's members by name:
// names and argument orders stay as they are.

window.App = window.App || {};

// Waits a test may lower before the page starts; the shipped values stand.
App.pageTiming = App.pageTiming || {};
(function (timing) {
    "use strict";
    var defaults = { connectWaitMs: 60000, browserFadeMs: 6000, ssoBackoffMs: 2000,
                     phaseScriptTimeoutMs: 30000, owedAnswerMs: 30000,
                     resetConfirmMs: 300000 };
    for (var key in defaults) {
        if (typeof timing[key] !== "number")
            timing[key] = defaults[key];
    }
}(App.pageTiming));

var smain = null;

(function ($) {
    "use strict";

    var revision = "37";

    // The phases the sync logic may name: p_name, p_index, obj_name and the
    // endpoints each constructor takes, in this order.
    var phaseTable = [
        { p_name: "authenticate", p_index: 0, obj_name: "Authenticate", args: ["eLocal", "eRemote", "eUserSync"] },
        { p_name: "selfupdate", p_index: 1, obj_name: "SelfUpdate", args: ["eOffline", "eContent"] },
        { p_name: "device_info", p_index: 2, obj_name: "DeviceInfo", args: ["eContent"] },
        { p_name: "user_settings", p_index: 3, obj_name: "UserSettings", args: ["eLocal", "eUserSync"] },
        { p_name: "exercises", p_index: 4, obj_name: "Exercises", args: ["eLocal", "eUserSync"] },
        { p_name: "activities", p_index: 5, obj_name: "Activities", args: ["eLocal", "eUserSync"] },
        { p_name: "sensors", p_index: 6, obj_name: "Sensors", args: ["eLocal", "eUserSync"] },
        { p_name: "sport_profiles", p_index: 7, obj_name: "SportProfiles", args: ["eLocal", "eUserSync"] },
        { p_name: "training_targets", p_index: 8, obj_name: "TrainingTargets", args: ["eLocal", "eUserSync"] },
        { p_name: "routes", p_index: 9, obj_name: "Routes", args: ["eLocal", "eUserSync"] },
        { p_name: "totals", p_index: 10, obj_name: "Totals", args: ["eLocal", "eUserSync"] },
        { p_name: "fwupdate", p_index: 11, obj_name: "Fwupdate", args: ["eLocal", "eUserSync", "eContent"] },
        { p_name: "first_time_use", p_index: 12, obj_name: "FirstTimeUse", args: ["eLocal", "eRemote"] },
        { p_name: "sports", p_index: 13, obj_name: "Sports", args: ["eLocal", "eUserSync"] },
        { p_name: "tests", p_index: 14, obj_name: "Tests", args: ["eLocal", "eUserSync"] },
        { p_name: "histories", p_index: 15, obj_name: "Histories", args: ["eLocal", "eUserSync"] },
        { p_name: "agps", p_index: 16, obj_name: "Agps", args: ["eLocal", "eUserSync", "eContent"] },
        { p_name: "languages", p_index: 17, obj_name: "Languages", args: ["eLocal", "eUserSync", "eContent"] },
        { p_name: "apkupdate", p_index: 18, obj_name: "Apkupdate", args: ["eLocal", "eUserSync", "eContent"] },
        { p_name: "maps", p_index: 19, obj_name: "Maps", args: ["eLocal", "eUserSync", "eOffline"] },
        { p_name: "downloads", p_index: 20, obj_name: "Downloads", args: ["eLocal", "eUserSync", "eOffline"] },
        { p_name: "resetsync", p_index: 21, obj_name: "ResetSync", args: ["eLocal"] },
        { p_name: "physical_info", p_index: 22, obj_name: "PhysicalInfo", args: ["eLocal", "eUserSync", "eOffline"] }
    ];

    function C() {
        return App.Common;
    }

    var bridge = App.bridge;

    // The page the bridge is replacing, or whose window closes, acts no
    // more: what its script still runs (the error case of the requests the
    // replacement cancelled) ends quietly.
    function pageOnItsWayOut() {
        return bridge.call("SLOT_isPageOnItsWayOut", [], false) === true;
    }

    function enableButtons() {
        // A run under way keeps Synchronize off: only its end enables it.
        if (!(App.syncMain && App.syncMain.runUnderWay()))
            C().enableSyncButton();
        C().enableSettingsButton();
        if (typeof window.enableSyncResetButton === "function")
            window.enableSyncResetButton();
    }

    // Starts a phase (start makes and runs it). One that throws as it
    // starts would leave the run waiting for ever: the run ends in the
    // general error instead, so a later sync can start. False then. The
    // error case comes on a fresh stack, after the start of a fragment the
    // phase's caller has just shown (it sets its own texts).
    function startPhase(self, start) {
        try {
            start();
            return true;
        } catch (e) {
            C().log("A sync phase failed to start: " + e);
            self.onFreshStack(function () {
                C().parseLocalReply("GENERAL_ERROR");
                self.errorCase();
            });
            return false;
        }
    }

    // The device's name as translated texts insert it: escaped, since it
    // comes from the device.
    function setDeviceName(self) {
        if (!self.i18n)
            return;
        var fullModel = C().getSessionVariable(CONFIG_TAGNAME_CURRENTTCFULLMODEL);
        if (fullModel.toLowerCase() === "zarvo tovri 2" && C().getModelWithDesign() === "brillane" &&
            C().getModelWithColor() === "white")
            self.i18n.DEVICENAME = "Zarvo Tovri Vistel";
        else
            self.i18n.DEVICENAME = C().escapeHtml(fullModel);
    }

    function SyncMain() {
        this.name = "SyncMain";
        this.url_login = "login/user/associateToApp";
        this.url_loginsso = "login/sso/associateToApp";
        this.url_logout = "logout";
        this.url_logindialog = "ui/login.html";
        this.url_syncprogress = "ui/progress.html";
        this.url_devicelist = "ui/devicelist.html";
        this.url_translations = "tr/translations.json";
        this.url_time = "time";
        this.jsonRSVerInfo = "../ver/rs_ver.json";
        this.phases = phaseTable;
        this.eLocal = undefined;
        this.eOffline = undefined;
        this.eRemote = undefined;
        this.eContent = undefined;
        this.eUserSync = undefined;
        this.username = "";
        this.password = "";
        this.syncIndex = 0;
        // From the start of a run (a click, the page's own start with a
        // device, the settings panel's resync or factory reset) to its
        // summary or error (page_run.js); null before the first.
        this.run = null;
        this.fwUpdCheckStatus = fwCheckStatusEnum.notchecked;
        this.runPostSyncProcess = false;
        this.errorShown = false;
        this.postFWUpdSummaryTexts = "";
        this.selfUpdObj = undefined;
        this.authenticateObj = undefined;
        this.firstTimeUseObj = undefined;
        this.deviceInfoObj = undefined;
        this.resetSyncObj = undefined;
        this.syncPhaseObjs = [];
        this.i18n = undefined;
        this.firstTimeUseResync = false;
        this.readingErrorPage = false;
        // The error the progress page is being read for (showErrorPage).
        this.pendingError = null;
        this.firstPageShown = false;
        this.phasesStarted = false;
        // A page (the device list, the progress page) is in the content area.
        this.contentShown = false;
        // The share of the run the progress bar has shown.
        this.progressDone = 0;
        // Phase objects moved to the end of the list in this run.
        this.movedPhases = [];
        // The device events, connected for the page's life.
        this.eventLinks = [];
    }

    var proto = SyncMain.prototype;

    proto.getSyncIndex = function () {
        return this.syncIndex;
    };

    // --- One run at a time ---------------------------------------------------

    // The current run while it has not ended, else null.
    proto.liveRun = function () {
        return this.run && !this.run.ended() ? this.run : null;
    };

    // The controller's flags that phases read and set (syncOngoing and the
    // like) are the current run's: a run's end clears them all, and a later
    // run starts without them.
    function runFlag(name, get, set) {
        Object.defineProperty(proto, name, {
            configurable: true,
            enumerable: true,
            get: function () {
                var run = this.liveRun();
                return !!run && get(run);
            },
            set: function (value) {
                var run = this.liveRun();
                if (run)
                    set(run, !!value);
                else if (value)
                    C().log(name + " set with no sync run under way: ignored.");
            }
        });
    }

    // Signed in: the device's sync proper is running.
    runFlag("syncOngoing", function (run) {
        return run.syncing;
    }, function (run, value) {
        run.syncing = value;
    });
    runFlag("postFWsyncOnGoing", function (run) {
        return run.postUpdate;
    }, function (run, value) {
        run.postUpdate = value;
    });
    // A resync's phase clears it as it lets go of the device, before it asks
    // for the sync again.
    runFlag("resetSyncOngoing", function (run) {
        return run.kind === "resync" && run.holdsDevice;
    }, function (run, value) {
        if (run.kind === "resync")
            run.holdsDevice = value;
    });

    // Begins a run ("sync", "resync" or "factory reset"): Synchronize and
    // the reset buttons stay off until its summary or error.
    proto.beginRun = function (kind) {
        this.run = App.Run.begin(kind || "sync");
        C().disableSyncButton();
        if (typeof window.disableSyncResetButton === "function")
            window.disableSyncResetButton();
        return this.run;
    };

    // Ends the current run, releasing what it started; false when none was
    // under way.
    proto.endRun = function (reason) {
        return !!this.run && this.run.end(reason);
    };

    // Whether a run holds the device: another would take its answers.
    proto.runUnderWay = function () {
        return !!this.run && this.run.underWay();
    };

    // Whether the code calling runs for a run that has ended (its late
    // callback, or the rest of its code after its end): that run goes no
    // further (logged once per run).
    proto.fromEndedRun = function (what) {
        var run = App.Run.context();
        if (!run || !run.ended())
            return false;
        run.drop(what);
        return true;
    };

    // Whether the code calling is not the run under way's own: an ended
    // run's, or no run's at all (a handler the page bound, a script the
    // program evaluates, a callback of nothing a run owns). A phase's step
    // then takes the run no further.
    proto.notTheRunsOwn = function (what) {
        if (this.fromEndedRun(what))
            return true;
        var run = App.Run.context();
        if (run && run === this.liveRun())
            return false;
        C().log("The " + what + " comes from no sync run under way: it is ignored.");
        return true;
    };

    // fn on a fresh stack, as the current run's (dropped should the run end
    // first); at once on the page's own timer when no run is under way.
    proto.onFreshStack = function (fn) {
        var run = this.liveRun();
        if (run)
            run.setTimeout(fn, 0);
        else
            App.Run.outside(function () {
                window.setTimeout(fn, 0);
            });
    };

    // The page's own code, whatever run's code calls: a page shown after a
    // run's end is no run's.
    function outside(fn) {
        return App.Run.outside(fn);
    }

    // An error no script caught while a run is under way (a phase's
    // callback that throws) would leave the window waiting for ever: it is
    // logged with its place and ends the run in the general error, on a
    // fresh stack and only while that same run is still under way. What an
    // ended run's code throws (owner: its run) ends no later run.
    App.reportPageError = function (message, place, owner) {
        C().log("Page error: " + message + (place ? " (" + place + ")" : ""));
        var main = App.syncMain;
        if (pageOnItsWayOut() || !main || typeof main.liveRun !== "function")
            return;
        var run = main.liveRun();
        if (owner && owner !== run) {
            C().log("The error is of an ended sync run: the run under way goes on.");
            return;
        }
        if (!run)
            return;
        run.setTimeout(function () {
            C().parseLocalReply("GENERAL_ERROR");
            main.errorCase();
        }, 0);
    };

    window.addEventListener("error", function (event) {
        var place = event.filename ? event.filename + ":" + event.lineno + ":" + event.colno : "";
        App.reportPageError(event.message || String(event.error), place, App.Run.context());
    });

    // jQuery turns an exception in a promise's callback into a rejection
    // that reaches no error handler: its hook reports it.
    if ($.Deferred) {
        var deferredHook = $.Deferred.exceptionHook;
        $.Deferred.exceptionHook = function (error, stack) {
            if (typeof deferredHook === "function")
                deferredHook.apply(this, arguments);
            // The stack's first frame (some engines put the message first).
            var lines = error && error.stack ? String(error.stack).split("\n") : [];
            var place = lines.length > 1 && lines[0].indexOf(String(error)) >= 0 ? lines[1]
                                                                                  : lines[0];
            App.reportPageError(String(error), String(place || "").replace(/^\s+/, ""),
                                App.Run.context());
        };
    }

    // --- Start -------------------------------------------------------------

    proto.runsync = function () {
        C().log("Start... Version: " + C().getContentServerVersion() + " " + revision);
        this.errorShown = false;
        if (this.syncOngoing) {
            this.continueSync();
            return;
        }
        this.eLocal = new App.LocalEndpoint(C().getSessionVariable(CONFIG_TAGNAME_CURRENTUSERDIR));
        this.eOffline = new App.LocalEndpoint(C().loadAppSetting(CONFIG_TAGNAME_OFFLINEFILEDIR));
        this.eRemote = new App.RemoteEndpoint(C().loadAppSetting(CONFIG_TAGNAME_REMOTEURL));
        this.eContent = new App.RemoteEndpoint(C().loadAppSetting(CONFIG_TAGNAME_CONTENTURL));
        JSObject.SLOT_initSyncStatesJson();
        if (bridge.call("SLOT_releaseTCevents", [], false) === true) {
            var self = this;
            var pairs = [["SIGNAL_tcAppeared", "tcAppeared"], ["SIGNAL_tcDisappeared", "tcDisappeared"],
                         ["SIGNAL_announceDorvane", "dorvaneAppeared"],
                         ["SIGNAL_removedDorvane", "dorvaneRemoved"]];
            $.each(this.eventLinks, function (i, link) {
                link.release();
            });
            // The page's own links, whatever run is under way.
            this.eventLinks = outside(function () {
                return pairs.map(function (pair) {
                    return App.Run.link(pair[0], function () {
                        self[pair[1]].apply(self, arguments);
                    });
                }).filter(function (link) {
                    return link !== null;
                });
            });
        }
        var me = this;
        C().loadTranslationFile(this, C().loadAppSetting(CONFIG_TAGNAME_LANGUAGE),
                                this.url_translations, function (data, status, jqXHR) {
                                    me.translationsLoad(data, status, jqXHR);
                                });
    };

    // --- Device events -----------------------------------------------------

    function trigger(event, args) {
        $("#ktpage").trigger(event, Array.prototype.slice.call(args));
    }

    proto.tcAppeared = function () {
        trigger("tcOnline", arguments);
    };
    proto.tcDisappeared = function () {
        trigger("tcOffline", arguments);
    };
    proto.tcBatteryStatus = function () {
        trigger("tcBatteryStatus", arguments);
    };
    proto.dorvaneAppeared = function () {
        trigger("dorvaneOnline", arguments);
    };
    proto.dorvaneRemoved = function () {
        trigger("dorvaneOffline", arguments);
    };

    // --- Translations ------------------------------------------------------

    proto.translationsLoad = function (data) {
        var self = this;
        if (data)
            this.setTr(data);
        else
            C().log("data is empty! ");
        if (C().isOfflineDialog()) {
            this.eOffline.readOfflineFile("ui/settings.html", this, function (html) {
                $("#pageSettings").html(html);
            }, function () {}, "text/html");
            this.eOffline.readOfflineFile(JSObject.SLOT_offlineFileName(), this, function (html) {
                self.showDialog(html);
            }, function () {}, "text/html");
        } else {
            $("#pageSettings").load("../ui/settings.html");
            this.showFirstPage();
            this.loadSyncPhases();
        }
    };

    proto.setTr = function (data) {
        this.i18n = C().createLocObject(data);
        this.changeLanguage(this.i18n.LANG_CODE);
    };

    proto.indexSetTexts = function () {
        $("#globalhelp").attr("title", C().getText("button_help_tooltip"));
        C().setText("button_synchronize", "button_synchronize");
        C().setText("button_settings", "button_save");
        var tooltip = C().getText("button_settings_show_tooltip");
        $("#pbSettings").attr("title", tooltip);
        $("#settings_button_img").attr("title", tooltip);
    };

    proto.changeLanguage = function (lang) {
        C().dropFonts(lang);
        this.indexSetTexts();
        if (typeof window.settingsSetTexts === "function")
            window.settingsSetTexts();
        $(".i18n").each(function () {
            var $element = $(this);
            var id = this.id || $element.parent().attr("id");
            var textid = $element.attr("textid");
            if (!id || !textid) {
                C().log("Undefined textfield found. id: " + id + ", textid: " + textid);
                return;
            }
            C().setText(id, textid);
        });
    };

    App.SyncMain = SyncMain;
    App.syncPhaseTable = phaseTable;
    // For the controller's other files (run_*.js), which add its members.
    SyncMain.shared = {
        pageOnItsWayOut: pageOnItsWayOut,
        enableButtons: enableButtons,
        startPhase: startPhase,
        setDeviceName: setDeviceName,
        outside: outside
    };
}(jQuery));
