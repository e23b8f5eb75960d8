// The main page's controller (run.js), the factory reset: the settings
// panel's and the damaged device's, as a run that waits for the device's
// own sign, and the pages of a reset done, refused or not confirmed.
// Loaded after run.js.

(function ($) {
    "use strict";

    var proto = App.SyncMain.prototype;
    var enableButtons = App.SyncMain.shared.enableButtons;
    var outside = App.SyncMain.shared.outside;

    function C() {
        return App.Common;
    }

    // --- Factory reset -------------------------------------------------------

    // The damaged device's reset: it goes to sleep, and once it has left the
    // prompt asks to unplug it.
    proto.resetDamagedDevice = function () {
        var self = this;
        C().showButtons("none");
        this.factoryReset(true, function () {
            self.askToUnplug();
        }, function () {
            self.resetDamagedDevice();
        });
    };

    // A factory reset as a run (the settings panel's, the damaged device's):
    // the device is kept from automatic sync while it resets, and "done"
    // follows only the device's own sign. One put to sleep (sleep) is done
    // once it has left; one that restarts once it has left and come back,
    // and an answer that it is back before it left is no sign. Until then,
    // for App.pageTiming.resetConfirmMs at most, the page says the reset
    // runs. A refusal (SIGNAL_fail: the program did not reset it) says on
    // the page that the reset was not done and why, at once, no sign in time
    // that it was not confirmed; each offers it again through retry only
    // while the device is there to take it. Returns the run.
    proto.factoryReset = function (sleep, done, retry) {
        var self = this;
        var id = C().getTCDeviceId();
        var left = false;
        var links = [];
        var unconfirmed = null;
        function release() {
            $.each(links, function (i, link) {
                if (link)
                    link.release();
            });
            links = [];
            if (unconfirmed !== null)
                window.clearTimeout(unconfirmed);
            unconfirmed = null;
        }
        this.errorShown = false;
        var run = this.beginRun("factory reset");
        run.enter(function () {
            // One waiter only, should an earlier reset still be waiting.
            JSObject.SLOT_disconnectFWUpdateSignals();
            links.push(App.Run.link("SIGNAL_tcDisappeared", function (decimalId, hexId) {
                if (String(hexId) !== id)
                    return;
                left = true;
                C().log("Device " + id + " left for its factory reset.");
                if (sleep) {
                    release();
                    done();
                }
            }));
            links.push(App.Run.link("SIGNAL_continueWithDevice", function (deviceId) {
                if (String(deviceId) !== id) {
                    C().log("Device " + deviceId +
                            " appeared, but it is not the device we were waiting for.");
                    return;
                }
                if (!left) {
                    C().log("Device " + id + " answered before it left: the reset is not done.");
                    return;
                }
                C().setTC(C().getTCModel());
                JSObject.SLOT_disconnectFWUpdateSignals();
                release();
                done();
            }));
            links.push(App.Run.link("SIGNAL_fail", function (data, flags) {
                release();
                self.factoryResetRefused(String(flags), data ? String(data) : "", retry);
            }));
            JSObject.SLOT_dontAutosyncDevice(id);
            JSObject.SLOT_doFactoryReset(!!sleep);
            // Over USB the device cannot refuse the reset: one that never
            // leaves, or never comes back, gives no sign at all.
            var bound = App.pageTiming.resetConfirmMs;
            unconfirmed = run.setTimeout(function () {
                unconfirmed = null;
                release();
                // A device that left and never came back is not there to
                // take the reset again.
                self.factoryResetUnconfirmed(left, bound, left ? null : retry);
            }, bound);
        });
        C().setText("pageInstrText", "generalsettings_factoryreset_resetting");
        C().showPageInstruction();
        C().setText("index_header", "generalsettings_factoryreset_header");
        return run;
    };

    // A reset put to sleep is done: the device left, and comes back once
    // unplugged.
    proto.askToUnplug = function () {
        var self = this;
        this.endRun("the factory reset is done");
        JSObject.SLOT_dontAutosyncDevice("");
        outside(function () {
            C().hidePageInstruction();
            C().setText("index_header", "devicelist_header");
            C().loadQuickDialog(self.eOffline, self.eContent, "ui/quickhelp.html",
                                dialogTypes.PromptDialog, "generalsettings_factoryreset_unplug",
                                "App.Common.showButtons('ok');");
            enableButtons();
        });
    };

    // The program did not reset the device: the run ends in the error with
    // the flags' text. Not connected, nothing can take the reset again; a
    // device that may have erased itself is not offered another reset but
    // told where its data was kept (keptFolder).
    proto.factoryResetRefused = function (flags, keptFolder, retry) {
        C().log("Factory reset not done: " + flags +
                (keptFolder ? "; its data is kept in " + keptFolder : ""));
        C().parseLocalReply(flags);
        var kept = C().hasFlag(flags, "BACKUP_KEPT");
        if (kept)
            errorDlgValues.text_args = [keptFolder];
        var again = !kept && !C().hasFlag(flags, "TC_NOT_FOUND");
        this.factoryResetNotDone(again ? retry : null);
    };

    // The device gave no sign in waitedMs: the reset may or may not have
    // been done, so the page says it was not confirmed, and what to do.
    proto.factoryResetUnconfirmed = function (left, waitedMs, retry) {
        C().log("Factory reset not confirmed: the device " +
                (left ? "left and did not come back" : "did not leave") + " within " +
                Math.ceil(waitedMs / 1000) + " s.");
        C().initErrorDlgButtonValues();
        errorDlgValues.text_id = "i18n.error_message_factoryresetunconfirmed";
        errorDlgValues.text_args = [];
        errorDlgValues.buttons.ok = 1;
        this.factoryResetNotDone(retry);
    };

    // A reset neither done nor awaited any longer: the run ends in the error
    // (the tray's state is the error, never done), and the dialog's main
    // button asks for the reset again when a retry is given.
    proto.factoryResetNotDone = function (retry) {
        JSObject.SLOT_disconnectFWUpdateSignals();
        JSObject.SLOT_dontAutosyncDevice("");
        C().chgProgressbar("down");
        $("#progress_syncmessage").empty();
        C().stopBlink();
        this.errorCase();
        // An error page still on its way shows its own buttons.
        if (!retry || !this.errorShown || $("#pageContent #button_yes").length === 0)
            return;
        outside(function () {
            C().showButtons("yes", "close");
            C().setText("button_yes", "button_factoryreset");
            $("#button_yes").off("click.common").one("click.common", function () {
                retry();
            });
            // Any later run shows the button under its own text again.
            var plain = function () {
                App.Run.off("begin", plain);
                C().setText("button_yes", "button_yes");
            };
            App.Run.on("begin", plain);
        });
    };
}(jQuery));
