// The main page's controller (run.js), a sync's start and end: the
// progress page, the program's version check, the device's state before
// the login (busy, damaged: the reset prompt), the summary, and a sync or
// resync asked for again. Loaded after run.js.

(function ($) {
    "use strict";

    var proto = App.SyncMain.prototype;
    var enableButtons = App.SyncMain.shared.enableButtons;
    var startPhase = App.SyncMain.shared.startPhase;
    var setDeviceName = App.SyncMain.shared.setDeviceName;
    var outside = App.SyncMain.shared.outside;

    function C() {
        return App.Common;
    }

    // --- Sync start --------------------------------------------------------

    proto.startSyncProcess = function () {
        var self = this;
        this.errorShown = false;
        this.beginRun().enter(function () {
            self.eContent.read(self.url_syncprogress, self, function (data) {
                self.progressDialogReceived(data);
            }, function (a, b, c) {
                self.errorCase(a, b, c);
            }, "text/html");
        });
    };

    proto.progressDialogReceived = function (data) {
        this.showDialog(data);
        this.checkRSversion();
    };

    proto.checkRSversion = function () {
        var self = this;
        startPhase(this, function () {
            self.selfUpdObj = self.createSyncPhase("selfupdate");
            self.selfUpdObj.runSyncPhase();
        });
    };

    // The busy page's words: another program or user holding the device
    // has its own, else the model's way to let the device be.
    function busyText(model, status) {
        if (C().hasFlag(status, "HELD_ELSEWHERE"))
            return "error_message_libtcheldelsewhere";
        var m = String(model).toLowerCase();
        if (m === "zarvotovri" || m === "zarvotovri2")
            return "error_message_libtcconnbusy_1";
        if (m === "zarvon410")
            return "error_message_libtcconnbusy_2";
        return "error_message_libtcconnbusy_3";
    }

    proto.rsVersionCheckDone = function () {
        if (this.notTheRunsOwn("version check's end"))
            return;
        var self = this;
        C().setText("index_header", "progress_syncongoingheader");
        C().setText("progress_syncmessage", "progress_connecting");
        var deviceId = C().getSessionVariable(CONFIG_TAGNAME_CURRENTTCDEVID);
        var status = C().getSessionVariable(CONFIG_TAGNAME_CURRENTTCSTATUS);
        var userDir = C().getSessionVariable(CONFIG_TAGNAME_CURRENTUSERDIR);
        var busy = C().hasFlag(status, "TC_BUSY") || C().hasFlag(status, "SYSTEM_BUSY") ||
                   C().hasFlag(status, "WAIT_FOR_IDLING");
        if (deviceId === "") {
            C().parseLocalReply("TC_CONNECTION_LOST");
            this.errorCase();
        } else if (C().hasFlag(status, "OK") && userDir !== "") {
            if (!startPhase(this, function () {
                self.authenticateObj = self.createSyncPhase("authenticate");
                self.authenticateObj.runSyncPhase();
            }))
                return;
            JSObject.SLOT_startSync();
            JSObject.SLOT_changeSyncState(syncStates.SyncOn);
            C().setTC(C().getTCModel());
            setDeviceName(this);
        } else if (busy || userDir === "") {
            var state = userDir === "" ? syncStates.TCBusy
                                       : C().ConnectClientLibCPFlagToSyncState(status);
            if (state !== syncStates.SyncOn)
                JSObject.SLOT_changeSyncState(state);
            C().setText("index_header", "error_header");
            C().setText("pageInstrText", busyText(C().getTCModel(), status));
            C().showPageInstruction();
            C().stopBlink();
            $("#progress_syncmessage").empty();
            this.endRun("the device is busy");
            enableButtons();
        } else {
            C().setText("index_header", "error_message_libcancel");
            C().setText("pageInstrText", "error_message_corrupteddevice");
            C().showPageInstruction();
            C().showButtons("yes", "close");
            // The page's, past the run's end.
            outside(function () {
                $("#button_yes").off("click.common").one("click.common", function () {
                    self.resetDamagedDevice();
                });
            });
            // The run ends here; only the prompt's reset may follow.
            this.endRun("the device needs a reset");
        }
    };

    // --- End -----------------------------------------------------------------

    proto.syncReady = function (openWeb) {
        if (this.notTheRunsOwn("end of the sync"))
            return;
        C().setText("index_header", "progress_synccompleted");
        this.username = "";
        this.password = "";
        var overall = this.getOverallSyncStatus();
        JSObject.SLOT_changeSyncState(overall);
        // After a post-update run its first run's summary, unless the
        // post-update run failed: then its own, which says so.
        var text = this.postFWsyncOnGoing && this.postFWUpdSummaryTexts !== "" &&
                           overall === syncStates.SyncDone
            ? this.postFWUpdSummaryTexts : this.gatherSummaryText(overall);
        $("#pageInstrText").html(text);
        if (C().getTCDeviceId() !== "")
            C().setText("progress_syncmessage", "progress_charging", [""]);
        C().chgProgressbar("down");
        C().showPageInstruction();
        JSObject.SLOT_syncIsReady();
        // A phase that failed only through its fail status failed the sync.
        JSObject.SLOT_stopSync(overall === syncStates.SyncDone);
        var firstTimeUse = !!(this.authenticateObj && this.authenticateObj.firstTimeUse);
        this.endRun("done");
        this.fwUpdCheckStatus = fwCheckStatusEnum.notchecked;
        if (this.authenticateObj)
            this.authenticateObj.firstTimeUse = false;
        outside(function () {
            if ((openWeb === undefined || openWeb === true) &&
                C().loadAppSetting(CONFIG_TAGNAME_OPENWEBAFTERSYNC) === "true" && !firstTimeUse)
                JSObject.SLOT_openExternalLink(
                    C().combineUrl(C().loadAppSetting(CONFIG_TAGNAME_RAVOURL), "diary"));
            JSObject.SLOT_resizeme();
            enableButtons();
        });
    };

    proto.getOverallSyncStatus = function () {
        for (var i = 0; i < this.syncPhaseObjs.length; ++i) {
            var obj = this.syncPhaseObjs[i];
            if (obj.syncStatus < 0 || obj.syncFailStatus > 0)
                return syncStates.SyncError;
        }
        return syncStates.SyncDone;
    };

    proto.gatherSummaryText = function (overallStatus) {
        var items = "";
        var more = "";
        for (var i = 0; i < this.syncPhaseObjs.length; ++i) {
            var obj = this.syncPhaseObjs[i];
            if (obj.showInSummary !== true || !obj.finishText)
                continue;
            items += "<li>" + C().getTrText(obj.finishText) + "</li>";
            if (overallStatus !== syncStates.SyncDone && obj.moreInfoText)
                more += "<p>" + obj.moreInfoText + "</p>";
        }
        var text = C().getTrText("progress_info_summary");
        if (items !== "")
            text += "<ul class=\"summarylist\">" + items + "</ul>";
        if (overallStatus === syncStates.SyncDone) {
            text += "<p>" + C().getTrText("progress_info_readytogo") + "</p>";
        } else if (overallStatus === syncStates.SyncError ||
                   overallStatus === syncStates.FwUpdateError) {
            var collected = C().getTrText("app_menu_state_syncerror") + more;
            text += "<p>" + collected + "</p>";
            text += "<p>" + C().getTrText("progress_info_syncproblems") + "</p>";
            text += "<p><span class=\"link\" style=\"font-size: 12px\" " +
                    "onclick=\"App.syncMain.showProblems()\">" +
                    C().getTrText("generalsettings_quickhelp_tooltip") + "</span></p>";
            this.problemTexts = collected;
        }
        return text;
    };

    // The quick-help dialog with the problems of the last run.
    proto.showProblems = function () {
        var texts = this.problemTexts || "";
        C().loadQuickDialog(this.eOffline, this.eContent, "ui/quickhelp.html",
                            dialogTypes.QuickHelpDialog, "",
                            "$('#mainpage').append($('<div></div>').html(" + C().jsString(texts) +
                            "));");
    };

    proto.reSync = function () {
        // One run at a time: a second would take the first one's device
        // handlers and strand it. A run whose first-time use's long poll
        // waits for the user, not the device, gives way to the new one.
        var run = this.liveRun();
        var polling = !!run && run.waitsForUser;
        if (this.runUnderWay() && !polling) {
            C().log("A sync is under way: the request to sync again is refused.");
            return;
        }
        if (C().isOfflineDialog()) {
            JSObject.SLOT_resync();
            return;
        }
        if (polling)
            this.firstTimeUseResync = true;
        this.errorShown = false;
        this.startSyncProcess();
    };

    // The settings panel's resync: a run as any other, for every guard and
    // for the page-error hook. Its phase may throw as it starts.
    proto.resetSync = function () {
        var self = this;
        this.beginRun("resync").enter(function () {
            self.resetSyncObj = self.createSyncPhase("resetsync");
            self.resetSyncObj.runSyncPhase();
        });
    };
}(jQuery));
