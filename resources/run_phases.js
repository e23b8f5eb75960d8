// The main page's controller (run.js), its phases: loading the phase
// scripts the page lacks from the content server, making the phases the
// sync logic names and running them in order, with the progress bar.
// Loaded after run.js.

(function ($) {
    "use strict";

    var proto = App.SyncMain.prototype;
    var phaseTable = App.syncPhaseTable;
    var enableButtons = App.SyncMain.shared.enableButtons;
    var startPhase = App.SyncMain.shared.startPhase;

    function C() {
        return App.Common;
    }

    function isUpdatePhase(obj) {
        return (typeof window.Fwupdate === "function" && obj instanceof window.Fwupdate) ||
               (typeof window.Apkupdate === "function" && obj instanceof window.Apkupdate);
    }

    // --- Phase scripts -----------------------------------------------------

    // The phase object of that name, or undefined for a name not in the
    // table; throws when its constructor is not defined.
    proto.createSyncPhase = function (name) {
        for (var i = 0; i < phaseTable.length; ++i) {
            var row = phaseTable[i];
            if (row.p_name !== name)
                continue;
            var Constructor = window[row.obj_name];
            if (typeof Constructor !== "function")
                throw new ReferenceError(row.obj_name + " is not defined");
            var self = this;
            var e = row.args.map(function (member) {
                return self[member];
            });
            return new Constructor(e[0], e[1], e[2]);
        }
        return undefined;
    };

    // Loads every phase script whose constructor is not defined yet, all at
    // once: each only defines constructors, so the order of arrival does not
    // matter. A phase is missing only when no script defined it once all
    // have answered; the first failed load then names the error.
    proto.loadSyncPhases = function () {
        var self = this;
        var doneArray = phaseTable.map(function () {
            return false;
        });
        var failure = null;

        function markDefined() {
            $.each(phaseTable, function (i, row) {
                if (typeof window[row.obj_name] === "function")
                    doneArray[row.p_index] = true;
            });
        }

        function finish() {
            markDefined();
            // Every phase has had its answer: those still missing end the
            // start in an error instead of an idle window.
            if (self.syncPhasesLoad(doneArray))
                return;
            // The engine reports some failed loads without a status (no sign
            // of a missing network), and a script that would not run comes
            // with 200: both show the general error.
            var reply = failure ? failure[0] : null;
            if (!(reply && reply.status > 0 && C().parseRemoteReply(reply.status, reply) === false))
                C().parseLocalReply("GENERAL_ERROR");
            self.errorCase.apply(self, failure || []);
        }

        this.phasesStarted = false;
        markDefined();
        var toLoad = phaseTable.filter(function (row) {
            return !doneArray[row.p_index];
        });
        if (toLoad.length === 0) {
            finish();
            return;
        }
        C().log("Loading phase scripts: " + toLoad.map(function (row) {
            return row.p_name;
        }).join(", "));
        var pending = toLoad.length;
        $.each(toLoad, function (i, row) {
            $.ajax({ url: "../sync/" + row.p_name + ".js", type: "GET", dataType: "script",
                     timeout: App.pageTiming.phaseScriptTimeoutMs })
                .done(function () {
                    markDefined();
                    self.syncPhasesLoad(doneArray, true);
                })
                .fail(function (jqXHR, textStatus, errorThrown) {
                    C().log("Phase script " + row.p_name + " not loaded: " + textStatus +
                            (jqXHR && jqXHR.status ? " " + jqXHR.status : ""));
                    if (!failure)
                        failure = [jqXHR, textStatus, errorThrown];
                })
                .always(function () {
                    if (--pending === 0)
                        finish();
                });
        });
    };

    // True once every phase is there (and the next step has begun).
    proto.syncPhasesLoad = function (doneArray, quiet) {
        var missing = [];
        for (var i = 0; i < doneArray.length; ++i) {
            if (!doneArray[i])
                missing.push(phaseTable[i].p_name);
        }
        if (missing.length > 0) {
            if (quiet)
                return false;
            C().log("Syncphases not ready/load yet.");
            $.each(missing, function (i, name) {
                C().log("Missing syncphase: " + name);
            });
            return false;
        }
        if (this.phasesStarted)
            return true;
        this.phasesStarted = true;
        // A page already up (the device list, an error) can run from now.
        if (this.pageCanRun() && !this.runUnderWay())
            enableButtons();
        this.afterFirstPage();
        return true;
    };

    // Whether Synchronize can start a run: a page is in the content area
    // and every phase is there (the offline page asks the program instead).
    proto.pageCanRun = function () {
        return C().isOfflineDialog() || (this.contentShown && this.phasesStarted);
    };

    // The device list or the progress page goes up while the phase scripts
    // load, so the window is never blank meanwhile.
    proto.showFirstPage = function () {
        var self = this;
        var deviceList = JSObject.SLOT_isDeviceListDialog();
        this.firstPageShown = false;
        this.eContent.read(deviceList ? this.url_devicelist : this.url_syncprogress, this,
                           function (data) {
                               // An error meanwhile has its own page.
                               if (self.errorShown)
                                   return;
                               self.showDialog(data);
                               self.firstPageShown = true;
                               self.afterFirstPage();
                           }, function (a, b, c) {
                               self.errorCase(a, b, c);
                           }, "text/html");
    };

    // The sync starts once its page is up and every phase is there.
    proto.afterFirstPage = function () {
        if (!this.firstPageShown || !this.phasesStarted || this.errorShown)
            return;
        this.firstPageShown = false;
        if (JSObject.SLOT_isDeviceListDialog())
            return;
        // A Synchronize clicked meanwhile has started the run; a resync or
        // factory reset from the settings panel holds the device.
        if (this.runUnderWay()) {
            C().log("A sync is under way: the automatic start is refused.");
            return;
        }
        var self = this;
        this.beginRun().enter(function () {
            self.checkRSversion();
        });
    };

    // --- Running phases ----------------------------------------------------

    proto.runSyncPhases = function () {
        this.errorShown = false;
        this.syncIndex = 0;
        this.syncPhaseObjs = [];
        this.movedPhases = [];
        this.progressDone = 0;
        this.fwUpdCheckStatus = fwCheckStatusEnum.notchecked;
        var self = this;
        startPhase(this, function () {
            self.deviceInfoObj = self.createSyncPhase("device_info");
            self.deviceInfoObj.runSyncPhase();
        });
    };

    proto.processSynclogic = function (data) {
        if (this.notTheRunsOwn("sync logic"))
            return;
        if (!data || typeof data !== "object" || Array.isArray(data)) {
            C().log("Error in processSynclogic. Not an object.");
            C().parseLocalReply("GENERAL_ERROR");
            this.errorCase();
            return;
        }
        // A phase whose constructor throws ends the run as one that throws
        // as it starts.
        var self = this;
        var made = startPhase(this, function () {
            var files = Array.isArray(data.files) ? data.files : [];
            for (var i = 0; i < files.length; ++i) {
                var obj = self.createSyncPhase(String(files[i]));
                if (obj)
                    self.syncPhaseObjs.push(obj);
            }
        });
        if (!made)
            return;
        C().chgProgressbar("up");
        this.continueSync();
    };

    proto.syncPhaseReady = function () {
        if (this.notTheRunsOwn("phase's end"))
            return;
        JSObject.SLOT_resizeme();
        this.updateSyncStatus("", 100);
        var current = this.syncPhaseObjs[this.syncIndex];
        // An optional update goes behind the others once per run; the next
        // time it reports ready the run moves on.
        if (this.fwUpdCheckStatus === fwCheckStatusEnum.optional && current &&
            isUpdatePhase(current) && this.movedPhases.indexOf(current) < 0) {
            this.movedPhases.push(current);
            this.syncPhaseObjs.splice(this.syncIndex, 1);
            this.syncPhaseObjs.push(current);
            C().hidePageInstruction();
        } else {
            ++this.syncIndex;
        }
        this.continueSync();
    };

    proto.continueSync = function () {
        var obj = this.syncPhaseObjs[this.syncIndex];
        if (obj) {
            // Before the run: a phase that ends at once may end the whole
            // sync, whose final state must not be overwritten.
            JSObject.SLOT_changeSyncState(syncStates.SyncOn);
            startPhase(this, function () {
                obj.runSyncPhase();
            });
        } else if (this.runPostSyncProcess) {
            this.runPostSyncProcess = false;
            JSObject.SLOT_startSync();
            this.startPostSyncProcess();
        } else {
            this.syncReady();
        }
    };

    proto.startPostSyncProcess = function () {
        // The device is back after its restart: its picture is no longer
        // the dimmed one of a device gone.
        C().setTC(C().getTCModel());
        this.postFWsyncOnGoing = true;
        this.syncOngoing = true;
        this.postFWUpdSummaryTexts = this.gatherSummaryText(this.getOverallSyncStatus());
        this.runSyncPhases();
    };

    proto.updateSyncStatus = function (syncPhaseName, syncPhaseProgress) {
        if (typeof window.updateProgressbarStatus !== "function")
            return;
        var index = this.syncIndex;
        var total = this.syncPhaseObjs.length;
        var progress = Number(syncPhaseProgress);
        // The bar never steps back within a run: an optional update moved
        // to the end leaves the next phase at the index it had finished.
        if (progress >= 0 && total > 0) {
            var done = (index + progress / 100) / total;
            if (done < this.progressDone) {
                index = 0;
                progress = this.progressDone * total * 100;
            } else {
                this.progressDone = done;
            }
        }
        window.updateProgressbarStatus(syncPhaseName, index, total, progress, 50);
    };
}(jQuery));
