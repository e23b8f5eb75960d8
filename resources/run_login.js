// The main page's controller (run.js), signing in: the login panel, the
// first-time use and its long poll, and the server's time set on the
// device before the phases run. Loaded after run.js.

(function ($) {
    "use strict";

    var proto = App.SyncMain.prototype;
    var bridge = App.bridge;
    var startPhase = App.SyncMain.shared.startPhase;
    var setDeviceName = App.SyncMain.shared.setDeviceName;

    function C() {
        return App.Common;
    }

    // --- Login ---------------------------------------------------------------

    proto.deviceRegistered = function () {
        var self = this;
        startPhase(this, function () {
            self.firstTimeUseObj = self.createSyncPhase("first_time_use");
            self.firstTimeUseObj.runSyncPhase(self.authenticateObj
                                                  ? self.authenticateObj.publicToken : "");
        });
    };

    proto.firstTimeDataDone = function () {
        this.showFirstTimeUseDialog();
    };

    proto.runSyncWithLogin = function () {
        var u = C().getUsername();
        var p = C().getPassword();
        var self = this;
        if (u !== "" && p !== "") {
            this.sendLoginData(u, p);
            return;
        }
        this.eContent.read(this.url_logindialog, this, function (data) {
            self.showDialog(data);
        }, function (a, b, c) {
            self.errorCase(a, b, c);
        }, "text/html");
    };

    // The login panel's click joins the run under way: its login is that
    // run's.
    proto.sendLoginData = function (u, p) {
        var run = this.liveRun();
        if (this.fromEndedRun("login"))
            return;
        if (!run) {
            C().log("No sync run under way: the login is not sent.");
            return;
        }
        var self = this;
        run.enter(function () {
            self.sendLogin(u, p);
        });
    };

    proto.sendLogin = function (u, p) {
        var self = this;
        var body = JSON.stringify({ username: String(u), password: String(p) });
        // The authenticate phase is the caller, so that a 401 reaches the
        // login panel rather than the general error.
        var caller = this.authenticateObj || this;
        this.eRemote.write(this.url_login, caller, function (data, status, jqXHR) {
            self.userLoginDone(data, status, jqXHR, u, p);
        }, function (textStatus, status, jqXHR) {
            // Only the service refusing the credentials reads as a wrong
            // password; an answer that cannot be read or a failed service
            // is the general error.
            var code = parseInt(status, 10);
            if (code !== 400 && code !== 401 && code !== 403) {
                C().log("Login not answered usably: status " + status + ", " + textStatus);
                if (isNaN(code) || C().parseRemoteReply(code, jqXHR) !== false)
                    C().parseLocalReply("GENERAL_ERROR");
                self.errorCase(jqXHR, textStatus, status);
                return;
            }
            function refused() {
                C().chgSettings("pageLogin", "up");
                C().setText("login_header", "error_loginfailed");
            }
            // Stored credentials the service refuses: the login fragment is
            // not there yet, and an empty panel would leave no way to sign in.
            if ($("#pageLogin #login_header").length > 0) {
                refused();
                return;
            }
            self.eContent.read(self.url_logindialog, self, function (data) {
                self.showDialog(data);
                refused();
            }, function (a, b, c) {
                self.errorCase(a, b, c);
            }, "text/html");
        }, "application/json", "application/json", body);
    };

    proto.userLoginDone = function (data, status, jqXHR, u, p) {
        if (this.syncOngoing) {
            C().log("There is already a sync ongoing..");
            return;
        }
        if (bridge.signal("SIGNAL_hideQuickDialog"))
            JSObject.SIGNAL_hideQuickDialog();
        C().setText("index_header", "progress_syncongoingheader");
        C().setText("progress_syncmessage", "progress_connecting");
        // Signed in: the login panel gives the progress page back.
        if ($("#pageLogin").is(":visible"))
            C().chgSettings("pageLogin", "down");
        if (u !== undefined && p !== undefined) {
            this.username = String(u);
            this.password = String(p);
            C().setUsername(this.username);
            C().setPassword(this.password);
        }
        this.preserveUserBaseUrl(data);
        if (this.authenticateObj) {
            this.authenticateObj.userEndpoint = this.eUserSync;
            var auth = this.authenticateObj;
            this.getServerTimes(function () {
                auth.getUserId();
            });
        }
    };

    proto.preserveUserBaseUrl = function (data) {
        if (typeof data === "string") {
            try {
                data = JSON.parse(data);
            } catch (e) {
                data = {};
            }
        }
        data = data || {};
        if (data.trainingComputerDeviceId !== undefined && data.trainingComputerDeviceId !== null)
            C().setSessionVariable(CONFIG_TAGNAME_CURRENTTCDBDEVID, data.trainingComputerDeviceId);
        if (data.id !== undefined && data.id !== null)
            C().setSessionVariable(CONFIG_TAGNAME_CURRENTMASTERID, data.id);
        C().setSessionVariable(CONFIG_TAGNAME_SYNCURL, data.baseUrl);
        this.eUserSync = new App.RemoteEndpoint(data.baseUrl === undefined ? "" : data.baseUrl);
    };

    proto.dbaLoginDone = function () {
        var self = this;
        C().chgSettings("pageLogin", "down");
        this.getServerTimes(function () {
            self.runSyncPhases();
        });
    };

    // --- First-time use ----------------------------------------------------

    proto.showFirstTimeUseDialog = function () {
        C().setText("index_header", "progress_firsttimeuseheader");
        C().setText("progress_syncmessage", "progress_firsttimeuse");
        JSObject.SLOT_resizeme();
        var token = this.authenticateObj ? this.authenticateObj.publicToken : "";
        var address = C().combineUrl(C().loadAppSetting(CONFIG_TAGNAME_RAVOURL),
                                     "settings/device/firstTime?token=" +
                                     encodeURIComponent(token) + "&deviceid=" +
                                     encodeURIComponent(C().getTCDeviceId()));
        this.startLoginSso();

        function opened() {
            window.setTimeout(function () {
                $("#progbord").fadeOut("slow");
                C().setSessionVariable("ftu_url", address);
                var $link = $("<span>").addClass("link").css("font-size", "14px")
                    .html(C().getText("generalsettings_quickhelp_tooltip"))
                    .on("click", function () {
                        C().openFTUhelp();
                    });
                $("#progress_syncmessage").empty()
                    .append($("<span>").html(C().getText("progress_firsttimeuse")))
                    .append($("<br>")).append($link);
                C().stopBlink();
            }, App.pageTiming.browserFadeMs);
        }

        if (JSObject.SLOT_openExternalLink(address) !== false) {
            opened();
            return;
        }
        C().setText("pageInstrText", "error_message_openbrowser");
        C().showPageInstruction();
        C().showButtons("yes");
        $("#button_yes .i18n").html(C().getText("button_openweb"));
        $("#button_yes").attr("title", address).off("click.common").one("click.common", function () {
            if (JSObject.SLOT_openExternalLink(address) !== false) {
                C().setText("index_header", "progress_firsttimeuseheader");
                C().setText("progress_syncmessage", "progress_firsttimeuse");
                C().hidePageInstruction();
                if (typeof window.hideButtons === "function")
                    window.hideButtons();
                opened();
                return;
            }
            C().setText("pageInstrText", "error_message_copyaddress");
            C().showButtons("save");
            $("#button_save .i18n").html(C().getText("button_copy"));
            $("#button_save").attr("title", address).off("click.common")
                .one("click.common", function () {
                    JSObject.SLOT_copyToClipboard(address);
                });
        });
    };

    // The long poll of the first-time use: the web service answers it once
    // the user has claimed the device in the browser. The poll is its run's:
    // the run's end aborts the one in flight and drops the back-off, so an
    // ended run never logs in later. Every completion of the run's poll is
    // acted on (one is out at a time).
    proto.startLoginSso = function () {
        var self = this;
        var run = this.liveRun();
        if (!run) {
            C().log("No sync run under way: the first-time use's poll is not sent.");
            return;
        }
        if (this.firstTimeUseResync) {
            bridge.call("SLOT_putOnTop", [false]);
            this.firstTimeUseResync = false;
        }
        var auth = this.authenticateObj || {};
        run.waitsForUser = true;

        function completed() {
            run.waitsForUser = false;
            if (bridge.signal("SIGNAL_hideQuickDialog"))
                JSObject.SIGNAL_hideQuickDialog();
            JSObject.SLOT_showDialog(true);
            bridge.call("SLOT_putOnTop", [true]);
        }

        run.ajax({
            type: "POST",
            url: C().combineUrl(this.eRemote.path, this.url_loginsso),
            xhrFields: { withCredentials: true },
            data: JSON.stringify({ secretToken: String(auth.secretToken || ""),
                                   publicToken: String(auth.publicToken || "") }),
            contentType: "application/json",
            dataType: "json",
            headers: {
                "Accept": "application/json",
                "authorization": "Basic " + C().getSessionVariable(CONFIG_TAGNAME_APPLOGINKEYNAME),
                "Accept-Language": C().loadAppSetting(CONFIG_TAGNAME_LANGUAGE)
            }
        }).done(function (data, status, jqXHR) {
            completed();
            self.userLoginDone(data, status, jqXHR);
        }).fail(function (jqXHR, textStatus, errorThrown) {
            completed();
            if (textStatus === "timeout" || jqXHR.status === 504 ||
                C().parseRemoteReply(jqXHR.status, jqXHR)) {
                // A server answering at once is not polled in a busy loop.
                run.setTimeout(function () {
                    self.startLoginSso();
                }, App.pageTiming.ssoBackoffMs);
                return;
            }
            self.errorCase(jqXHR, textStatus, errorThrown);
        });
    };

    // --- Server time -------------------------------------------------------

    proto.getServerTimes = function (contFunction) {
        var tz = JSObject.SLOT_getTimezoneMinutes();
        var address = C().combineUrl(C().loadAppSetting(CONFIG_TAGNAME_REMOTEURL), this.url_time,
                                     String(tz) + "?timeUnit=minute");
        if (this.syncOngoing) {
            C().log("There is already a sync ongoing.");
            return;
        }
        this.syncOngoing = true;
        JSObject.SLOT_changeSyncState(syncStates.SyncOn);
        C().setTC(C().getTCModel());
        setDeviceName(this);

        this.eRemote.read(address, this, function (data, status) {
            var zone = JSObject.SLOT_getTimezoneMinutes();
            if (typeof data === "string") {
                try {
                    data = JSON.parse(data);
                } catch (e) {
                    data = {};
                }
            }
            var utc = "";
            var local = "";
            if (C().parseRemoteReply(status) && data && data.utc) {
                utc = String(data.utc);
                local = String(data.local || "");
            } else {
                C().log("Could not get times from server. Settings time from local computer...");
            }
            // Set or not, the sync goes on.
            App.Run.send({
                what: "clock setting",
                answers: [["SIGNAL_tcTimesSet", true], ["SIGNAL_fail", false]],
                start: function () {
                    JSObject.SLOT_setTCTimes(utc, utc !== "", local, zone);
                },
                release: function () {
                    JSObject.SLOT_disconnectTimesetSignals();
                },
                answer: function () {
                    contFunction();
                },
                failed: function (error) {
                    C().log("The device's clocks could not be set: " + error);
                    contFunction();
                }
            });
        }, function () {
            JSObject.SLOT_disconnectTimesetSignals();
            contFunction();
        }, "application/json", "application/json");
    };
}(jQuery));
