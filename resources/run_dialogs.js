// The main page's controller (run.js), its pages and errors: a fragment
// shown in the content area or a panel, the error case that ends a run,
// the error page when no page is up yet, and the Enter key. The bridge
// evaluates "App.syncMain.errorCase();" and "smain.errorCase();" by name.
// Loaded after run.js.

(function ($) {
    "use strict";

    var proto = App.SyncMain.prototype;
    var bridge = App.bridge;
    var pageOnItsWayOut = App.SyncMain.shared.pageOnItsWayOut;
    var enableButtons = App.SyncMain.shared.enableButtons;
    var outside = App.SyncMain.shared.outside;

    function C() {
        return App.Common;
    }

    // --- Dialogs -------------------------------------------------------------

    proto.showDialog = function (htmlPage) {
        var self = this;
        if (!htmlPage)
            return;
        var text = String(htmlPage);
        if (/^https?:\/\//.test(text)) {
            this.eContent.read(text, this, function (data) {
                self.showDialog(data);
            }, function (a, b, c) {
                self.errorCase(a, b, c);
            }, "text/html");
            return;
        }
        // The device list's connect wait ends with it.
        if (typeof window.stopConnectWait === "function")
            window.stopConnectWait();
        // A fragment's script and what it starts are the page's, not the
        // run's that shows it.
        outside(function () {
            if (text.indexOf("login_header") >= 0) {
                C().chgSettings("pageSettings", "down");
                $("#pageLogin").html(text);
                C().chgSettings("pageLogin", "up");
            } else if (text.indexOf("networksettings_header") >= 0) {
                $("#pageSettings").html(text);
                C().chgSettings("pageSettings", "up");
            } else {
                C().chgSettings("pageSettings", "down");
                C().chgSettings("pageLogin", "down");
                // The old page's timers end with it.
                C().stopBlink();
                $("#progress").stop(true, false);
                $("#pageContent").html(text);
                self.contentShown = true;
            }
            JSObject.SLOT_showDialog(true);
            if (C().isOfflineDialog()) {
                var script = JSObject.SLOT_executeScript();
                // After the fragment's own start, which resets its texts and
                // buttons (ready handlers run in the order they were added).
                if (script) {
                    $(function () {
                        (0, eval)(String(script));
                    });
                }
            }
        });
    };

    proto.hideDialog = function () {
        JSObject.SLOT_showDialog(false);
    };

    // What ended the run, for the log: the reply's status when one came
    // with the error, the texts given and the message shown.
    function errorCause(args) {
        var parts = [];
        for (var i = 0; i < args.length; ++i) {
            var value = args[i];
            if (value === undefined || value === null || value === "")
                continue;
            if (typeof value === "object") {
                if (value.status !== undefined)
                    parts.push("status " + value.status +
                               (value.statusText ? " " + value.statusText : ""));
            } else {
                parts.push(String(value));
            }
        }
        var shown = errorDlgValues.text_id;
        // The offline page shows the program's text.
        if (!shown && C().isOfflineDialog() && bridge.has("SLOT_contentTextIds")) {
            var ids = JSObject.SLOT_contentTextIds();
            if (ids && ids.length > 0)
                shown = "i18n." + String(ids[0]);
        }
        parts.push(shown ? "shows " + shown : "no message set");
        return parts.join(", ");
    }

    // The error texts and buttons live in the device list's or progress
    // page's content area.
    function hasErrorArea() {
        return $("#pageContent #pageInstrText").length > 0 && $("#pageContent #buttons").length > 0;
    }

    proto.errorCase = function (jqXHR, textStatus, errorThrown) {
        if (pageOnItsWayOut()) {
            if (!this.leavingLogged)
                C().log("The page is on its way out: its error case ends quietly.");
            this.leavingLogged = true;
            return;
        }
        if (this.fromEndedRun("error case"))
            return;
        C().log("ErrorCase: " + errorCause(arguments));
        // An error before any translation arrived reads in the built-in
        // texts.
        if (!this.i18n)
            this.i18n = C().createLocObject(C().builtInTranslations());
        // A resync or factory reset ends with the run.
        this.endRun("failed");
        var self = this;
        outside(function () {
            JSObject.SLOT_changeSyncState(syncStates.SyncError);
            self.errorShown = true;
            if (!hasErrorArea()) {
                JSObject.SLOT_stopSync(false);
                self.showErrorPage();
                return;
            }
            self.showError(jqXHR);
            JSObject.SLOT_stopSync(false);
            enableButtons();
        });
    };

    // An error before any page is in the content area (no translations,
    // no phase scripts): the progress page comes first and shows it; when
    // not even that can be read, the built-in offline page does.
    proto.showErrorPage = function () {
        var self = this;
        // Reading the progress page ended in an error itself (a network
        // error, say): the built-in page shows the error it was read for,
        // with its texts' arguments (a kept folder).
        var pending = this.readingErrorPage ? this.pendingError : null;
        var error = pending || { textId: errorDlgValues.text_id ||
                                         "i18n.error_message_libgeneralerror",
                                 textArgs: errorDlgValues.text_args || [], buttons: [] };
        if (!pending) {
            $.each(errorDlgValues.buttons, function (name, on) {
                if (on === 1)
                    error.buttons.push("errorDlgValues.buttons." + name + "=1;");
            });
            if (error.buttons.length === 0)
                error.buttons = ["errorDlgValues.buttons.syncagain=1;",
                                 "errorDlgValues.buttons.close=1;"];
        }
        var textId = error.textId;
        var textArgs = error.textArgs;
        var buttons = error.buttons;

        function shown(html) {
            self.readingErrorPage = false;
            self.pendingError = null;
            self.showDialog(html);
            // After the page's own start, which resets its texts and buttons.
            $(function () {
                if (!hasErrorArea())
                    return;
                errorDlgValues.text_id = textId;
                errorDlgValues.text_args = textArgs;
                C().initErrorDlgButtonValues();
                (0, eval)(buttons.join(""));
                self.showError();
                enableButtons();
            });
        }

        // The built-in page runs the script once it is up: the texts'
        // arguments go with it.
        function builtIn() {
            C().log("The progress page could not be read; showing the built-in error page.");
            var args = $.map($.makeArray(textArgs), function (value) {
                return C().jsString(value);
            });
            JSObject.SLOT_startByLoading("qrc:/resources/ui/index.html", self.url_syncprogress,
                                         [textId.replace("i18n.", "")], buttons.join(""),
                                         "errorDlgValues.text_args = [" + args.join(", ") +
                                             "]; App.syncMain.errorCase();");
        }

        function fallBack() {
            self.readingErrorPage = false;
            self.pendingError = null;
            if (C().isOfflineDialog())
                C().log("No page to show the error in.");
            else
                builtIn();
        }

        if (pending) {
            fallBack();
            return;
        }
        this.readingErrorPage = true;
        this.pendingError = error;
        // An endpoint of its own: the shared ones may have a request out.
        if (C().isOfflineDialog())
            new App.LocalEndpoint(this.eOffline ? this.eOffline.path : "")
                .readOfflineFile(this.url_syncprogress, this, shown, fallBack, "text/html");
        else
            new App.RemoteEndpoint(this.eContent ? this.eContent.path
                                                 : C().loadAppSetting(CONFIG_TAGNAME_CONTENTURL))
                .read(this.url_syncprogress, this, shown, fallBack, "text/html");
    };

    proto.showError = function () {
        if (C().isOfflineDialog()) {
            var ids = JSObject.SLOT_contentTextIds();
            if (ids && ids.length > 0)
                errorDlgValues.text_id = "i18n." + String(ids[0]);
            var buttons = JSObject.SLOT_dialogButtons();
            C().initErrorDlgButtonValues();
            if (buttons)
                (0, eval)(String(buttons));
        }
        C().setText("index_header", "error_header");
        // A page shown for the error alone has no device picture yet.
        var picture = $(".devImg").css("background-image");
        if (!picture || picture === "none")
            C().setTC(C().getTCModel());
        var textId = errorDlgValues.text_id;
        // A text the translations lack (the built-in ones hold few) shows
        // the general error rather than nothing.
        if (textId && this.i18n && C().getText(textId) === textId &&
            C().getText("error_message_libgeneralerror") !== "error_message_libgeneralerror")
            textId = "i18n.error_message_libgeneralerror";
        if (textId)
            C().setText("pageInstrText", textId, errorDlgValues.text_args);
        else
            $("#pageInstrText").text("No error message found. ");
        C().showPageInstruction();
        C().showButtons();
    };

    // Enter clicks the current default action and goes no further; other
    // keys pass.
    App.onKeyDown = function (event) {
        var key = event.keyCode || event.which || event.charCode;
        if (key !== 13)
            return true;
        $(".buttonDefaultAction").trigger("click");
        event.preventDefault();
        event.stopPropagation();
        return false;
    };
}(jQuery));
