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
    // that it was not confirmed; each offers it again through retry while
    // the device is there to take it. began(run), when given, has the run
    // before anything is asked. Returns the run.
    //
    // The page says the reset runs, and every handler and the bound are in
    // place, before the request goes out: the program answers a device it
    // does not know (one just unplugged) during the request itself, and
    // that answer's page is the one that stays.
    proto.factoryReset = function (sleep, done, retry, began) {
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
        if (typeof began === "function")
            began(run);
        C().setText("pageInstrText", "generalsettings_factoryreset_resetting");
        C().showPageInstruction();
        C().setText("index_header", "generalsettings_factoryreset_header");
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
                self.factoryResetRefused(String(flags), data ? String(data) : "", retry, id);
            }));
            // Over USB the device cannot refuse the reset: one that never
            // leaves, or never comes back, gives no sign at all.
            var bound = App.pageTiming.resetConfirmMs;
            unconfirmed = run.setTimeout(function () {
                unconfirmed = null;
                release();
                // A device that left and never came back is offered the
                // reset again only once it is back.
                self.factoryResetUnconfirmed(left, bound, retry, id);
            }, bound);
            JSObject.SLOT_dontAutosyncDevice(id);
            JSObject.SLOT_doFactoryReset(!!sleep);
        });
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
    // the flags' text. A device that may have erased itself is never offered
    // another reset but told where its data was kept (keptFolder); any other
    // cause offers it while the device is there, so not at once when the
    // program found no device.
    proto.factoryResetRefused = function (flags, keptFolder, retry, id) {
        C().log("Factory reset not done: " + flags +
                (keptFolder ? "; its data is kept in " + App.loggedName(keptFolder) : ""));
        C().parseLocalReply(flags);
        var kept = C().hasFlag(flags, "BACKUP_KEPT");
        // The words name the folder twice: where the copy is, and where the
        // advised sync's backup moves it ("<folder>-restore-failed-<time>").
        if (kept)
            errorDlgValues.text_args = [keptFolder, keptFolder];
        this.factoryResetNotDone(kept ? null : retry, id, !C().hasFlag(flags, "TC_NOT_FOUND"));
    };

    // The device gave no sign in waitedMs: the reset may or may not have
    // been done, so the page says it was not confirmed, and what to do. A
    // device that left and did not come back is not there to take it again.
    proto.factoryResetUnconfirmed = function (left, waitedMs, retry, id) {
        C().log("Factory reset not confirmed: the device " +
                (left ? "left and did not come back" : "did not leave") + " within " +
                Math.ceil(waitedMs / 1000) + " s.");
        C().initErrorDlgButtonValues();
        errorDlgValues.text_id = "i18n.error_message_factoryresetunconfirmed";
        errorDlgValues.text_args = [];
        errorDlgValues.buttons.ok = 1;
        this.factoryResetNotDone(retry, id, !left);
    };

    // A reset neither done nor awaited any longer: the run ends in the error
    // (the tray's state is the error, never done), and the dialog's main
    // button, labelled "Factory reset", asks for the reset again while device
    // id is there (there: whether it is as the error is shown).
    proto.factoryResetNotDone = function (retry, id, there) {
        JSObject.SLOT_disconnectFWUpdateSignals();
        JSObject.SLOT_dontAutosyncDevice("");
        C().chgProgressbar("down");
        $("#progress_syncmessage").empty();
        C().stopBlink();
        this.errorCase();
        // An error page still on its way shows its own buttons.
        if (!retry || !this.errorShown || $("#pageContent #button_yes").length === 0)
            return;
        this.offerWhileThere(id, there, "button_factoryreset", retry);
    };

    // Offers action on the page's main button (labelled label, else its own
    // text) beside Close while device id is the window's device: the button
    // goes when the device leaves, the page's own buttons standing
    // meanwhile, and comes back with it; there says whether the device is
    // there now. Until the next run begins or another page takes the
    // content area.
    proto.offerWhileThere = function (id, there, label, action) {
        var absent = [];
        $.each(errorDlgValues.buttons, function (name, on) {
            if (on === 1 && name !== "yes")
                absent.push(name);
        });
        if (absent.length === 0)
            absent = ["close"];
        var present = !!there && id !== "" && C().getTCDeviceId() === id;
        // The offer is this page's: another page in the content area ends it.
        var button = $("#pageContent #button_yes")[0];
        function stop() {
            App.Run.off("begin", stop);
            $("#ktpage").off(".offer");
            // Any later page shows the button under its own text again.
            if (label)
                C().setText("button_yes", "button_yes");
        }
        function show() {
            if (!button || $("#pageContent #button_yes")[0] !== button) {
                stop();
                return;
            }
            if (!present) {
                $("#button_yes").off("click.common");
                C().showButtons.apply(C(), absent);
                return;
            }
            C().showButtons("yes", "close");
            if (label)
                C().setText("button_yes", label);
            $("#button_yes").off("click.common").one("click.common", function () {
                action();
            });
        }
        outside(function () {
            $("#ktpage").off(".offer")
                .on("tcOnline.offer", function (event, decimalId, hexId) {
                    if (String(hexId) !== id)
                        return;
                    present = true;
                    show();
                })
                .on("tcOffline.offer", function (event, decimalId, hexId) {
                    if (String(hexId) !== id)
                        return;
                    present = false;
                    show();
                });
            App.Run.off("begin", stop);
            App.Run.on("begin", stop);
            show();
        });
    };
}(jQuery));
