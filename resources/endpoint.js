// The pages' places of data behind one calling style: local endpoints (the
// device and the offline store, through the bridge's device slots) and
// remote endpoints (the web service and the content server, through jQuery
// for text and JSON and through the bridge's raw-data slots for every
// "application/x-" content type).
//
// A request is its caller's run's (page_run.js): its answer reaches the
// caller only while that run lasts. Requests through the bridge go one at a
// time (they answer on shared signals). An endpoint keeps the callbacks of
// its one pending web request: completions are filtered against the address
// asked for (page variable "requesturl") so that a late reply for an older
// request does not complete the current one. Loaded after page_run.js (and its
// jQuery patch) and before common.js: App.Common is only used once a request
// runs.

window.App = window.App || {};

// Largest sizes of the device files getFileSize knows.
var tcFileArray = [
    { name: "ID.BPB", size: 51 },
    { name: "USERID.BPB", size: 99 },
    { name: "DGOAL.BPB", size: 99 }
];

(function ($) {
    "use strict";

    // Flags texts that mean the device connection is gone or busy: the sync
    // ends, whatever the caller wanted.
    var connectionFlags = ["TC_NOT_FOUND", "TC_CONNECT_FAILED", "TC_CONNECTION_LOST", "TC_BUSY",
                           "SYSTEM_BUSY", "WAIT_FOR_IDLING"];
    var dailyMarker = "[YYYYMMDD]/";
    var requestTimeoutMs = 30000;

    var bridge = App.bridge;
    var log = App.log;

    function variable(key) {
        return String(bridge.call("SLOT_getVariable", [key], ""));
    }

    function setVariable(key, value) {
        bridge.call("SLOT_saveVariable", [key, String(value)]);
    }

    function setting(key) {
        return String(bridge.call("SLOT_loadAppSetting", [key], ""));
    }

    function withoutQuery(address) {
        var text = address === undefined || address === null ? "" : String(address);
        var at = text.indexOf("?");
        return at < 0 ? text : text.substring(0, at);
    }

    // The path part of an address: from the first "/" after the scheme.
    function pathPart(address) {
        var at = address.indexOf("://");
        var slash = address.indexOf("/", at < 0 ? 0 : at + 3);
        return slash < 0 ? "" : address.substring(slash);
    }

    function isFunction(value) {
        return typeof value === "function";
    }

    function hasConnectionFlag(status) {
        for (var i = 0; i < connectionFlags.length; ++i) {
            if (App.Common.hasFlag(status, connectionFlags[i]))
                return true;
        }
        return false;
    }

    function syncMain() {
        return App.syncMain || {};
    }

    // Ends the sync through the controller with the arguments given.
    function endSync() {
        var main = syncMain();
        if (isFunction(main.errorCase))
            main.errorCase.apply(main, arguments);
    }

    function contentPath() {
        var content = syncMain().eContent;
        return content && content.path ? String(content.path) : "";
    }

    // "host:port" of an https address (443 when it names none, the host in
    // lower case), or "" for any other address.
    function httpsOrigin(address) {
        var text = String(address === undefined || address === null ? "" : address).trim();
        var match = /^https:\/\/(?:[^/?#@]*@)?(\[[^\]/?#]*\]|[^/?#:]*)(?::(\d*))?(?:[/?#]|$)/i
            .exec(text);
        if (!match || match[1] === "")
            return "";
        var port = match[2] === undefined || match[2] === "" ? 443 : parseInt(match[2], 10);
        return match[1].toLowerCase() + ":" + port;
    }

    // The application's credentials go only to our own services (scheme,
    // host and port of a configured address; nothing a page stores adds
    // one), and only encrypted.
    function sendsCredentials(address) {
        var origin = httpsOrigin(address);
        if (origin === "")
            return false;
        var own = [setting(CONFIG_TAGNAME_CONTENTURL), setting(CONFIG_TAGNAME_REMOTEURL),
                   setting(CONFIG_TAGNAME_RAVOURL)];
        for (var i = 0; i < own.length; ++i) {
            if (httpsOrigin(own[i]) === origin)
                return true;
        }
        return false;
    }

    function dataTypeOf(contentType) {
        var type = String(contentType === undefined || contentType === null ? "" : contentType);
        if (type.indexOf("application/x-") >= 0)
            return "text";
        if (type.indexOf("text/html") >= 0)
            return "html";
        if (type.indexOf("application/json") >= 0)
            return "json";
        if (type.indexOf("application/xml") >= 0)
            return "xml";
        return "text";
    }

    // --- The base of both kinds --------------------------------------------

    App.EndPoint = function (path) {
        this.path = path === undefined || path === null ? "" : String(path);
        this.successFunc = "";
        this.errorFunc = "";
        this.showErrorDialog = true;
        this.callerName = "";
        this.waitForResponse = 0;
        // The number of the pending web request; an older one's reply
        // completes nothing.
        this.pending = 0;
    };

    var base = App.EndPoint.prototype;

    base.isLocal = function () {
        return false;
    };

    // Only an explicit false (or another value than true) keeps the bridge
    // from showing its error dialog.
    function dialogWanted(showErrorDialog) {
        return showErrorDialog === undefined || showErrorDialog === true ||
               showErrorDialog === "true";
    }

    function dialogText(showErrorDialog) {
        return dialogWanted(showErrorDialog) ? "true" : "false";
    }

    // Notes the request's callbacks and caller; its number.
    base.storeRequest = function (syncObj, success, error, showErrorDialog) {
        this.waitForResponse = this.isLocal() ? 0 : 1;
        this.successFunc = isFunction(success) ? success : "";
        this.errorFunc = isFunction(error) ? error : "";
        this.showErrorDialog = dialogWanted(showErrorDialog);
        this.callerName = syncObj && syncObj.name !== undefined ? String(syncObj.name) : "";
        return ++this.pending;
    };

    base.forgetRequest = function () {
        this.successFunc = "";
        this.errorFunc = "";
    };

    base.isAuthenticatePhase = function () {
        var phase = syncMain().authenticateObj;
        return !!phase && phase.name !== undefined && String(phase.name) === this.callerName;
    };

    // Whether a completion belongs to the request asked for (req and resp
    // without their queries). A refused one re-arms the request.
    base.letThrough = function (req, resp) {
        // Device results never carry a web address of their own.
        if (this.isLocal())
            return true;
        var content = contentPath();
        if ((content !== "" && resp.indexOf(content) >= 0) || req === "" || resp === "")
            return true;
        if (resp.indexOf("http") === 0) {
            if (req === resp)
                return true;
            App.Common.setRequestUrl(req);
            return false;
        }
        return true;
    };

    // The verdict on a completion: connection flags and a missing or
    // refusing service end the sync; otherwise contFunc has it.
    // disconnectSlot, when given, releases the bridge's signals first.
    // ownUrl is the address a jQuery request sent: its completion is judged
    // by that, not by the page-wide "replyurl", which any other reply
    // overwrites meanwhile.
    base.complete = function (disconnectSlot, data, status, obj, contFunc, ownUrl) {
        var req = withoutQuery(variable(CONFIG_TAGNAME_REQUESTURL));
        var resp = ownUrl !== undefined ? withoutQuery(ownUrl)
                                        : withoutQuery(variable(CONFIG_TAGNAME_REPLYURL));
        log("> " + req);
        log("< " + resp);
        if (!this.letThrough(req, resp)) {
            log("> " + pathPart(req));
            log("< " + pathPart(resp));
            log("Request and response urls do not mach. Forget response..");
            return;
        }
        this.forgetRequest();
        if (disconnectSlot)
            bridge.call(disconnectSlot);
        setVariable(CONFIG_TAGNAME_REQUESTURL, "");
        setVariable(CONFIG_TAGNAME_REPLYURL, "");

        if (hasConnectionFlag(status)) {
            App.Common.parseLocalReply(status);
            endSync("", status);
            return;
        }
        var code = String(status);
        if ((code === "0" || code === "401" || code === "502") && !this.isAuthenticatePhase()) {
            App.Common.parseRemoteReply(status, obj);
            endSync(obj, status, status);
            return;
        }
        if (isFunction(contFunc) && contFunc === syncMain().errorCase) {
            App.Common.parseRemoteReply(status, obj);
            contFunc.call(syncMain(), obj, status, status);
            return;
        }
        if (isFunction(contFunc))
            contFunc(data, status, obj);
    };

    base.readReady = function (data, status, obj, contFunc, ownUrl) {
        this.complete("SLOT_disconnectReadSignals", data, status, obj, contFunc, ownUrl);
    };

    base.writeReady = function (data, status, obj, contFunc, ownUrl) {
        this.complete("SLOT_disconnectWriteSignals", data, status, obj, contFunc, ownUrl);
    };

    // A request through the bridge, answered on doneSignal or on
    // SIGNAL_fail (when fail is wanted): one at a time, for the caller's
    // run (page_run.js). answer(ok, args) has the answer once the signals
    // are released; accepts(ok, args), when given, tells whether an answer
    // is this request's at all.
    base.throughBridge = function (what, doneSignal, withFail, disconnectSlot, line, start,
                                   answer, accepts) {
        var answers = [[doneSignal, true]];
        if (withFail)
            answers.push(["SIGNAL_fail", false]);
        App.Run.send({
            what: what,
            answers: answers,
            start: start,
            accepts: accepts,
            release: function () {
                bridge.call(disconnectSlot);
            },
            answer: answer,
            failed: function (error) {
                failedToStart(line, error);
            }
        });
    };

    // A read or write of data: a success copies the request's address to
    // "replyurl" (the bridge's results carry none), then the verdict.
    base.dataTransfer = function (what, doneSignal, disconnectSlot, line, success, error, start) {
        var self = this;
        this.throughBridge(what, doneSignal, true, disconnectSlot, line, start,
                           function (ok, args) {
            if (ok)
                setVariable(CONFIG_TAGNAME_REPLYURL, variable(CONFIG_TAGNAME_REQUESTURL));
            self.complete(null, args[0], args[1], args[2], ok ? success : error);
        });
    };

    // A request that could not start: the sync ends with the server-error
    // texts.
    function failedToStart(line, error) {
        log(line + ",<br>returned: " + error);
        App.Common.parseRemoteReply(500);
        endSync("", 500, String(error));
    }

    // --- Local endpoints ---------------------------------------------------

    App.LocalEndpoint = function (path) {
        App.EndPoint.call(this, path);
        this.waitForResponse = 0;
    };
    App.LocalEndpoint.prototype = Object.create(base);
    App.LocalEndpoint.prototype.constructor = App.LocalEndpoint;

    var local = App.LocalEndpoint.prototype;

    local.isLocal = function () {
        return true;
    };

    local.fullPath = function (p) {
        var text = p === undefined || p === null ? "" : String(p);
        return text.charAt(0) === "/" ? text : App.Common.combinePath(this.path, text);
    };

    // An operation that cannot run: the error function at once.
    function refuse(error) {
        if (isFunction(error))
            error("", "INVALID_PARAMETER");
    }

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value);
    }

    // A device read: the bridge's newer slot, or the older one.
    local.readThrough = function (what, line, success, error, slotName, args) {
        this.dataTransfer(what, "SIGNAL_fileRead", "SLOT_disconnectReadSignals", line, success,
                          error, function () {
            bridge.need(slotName, args);
        });
    };

    local.writeThrough = function (what, line, success, error, slotName, args) {
        this.dataTransfer(what, "SIGNAL_fileWritten", "SLOT_disconnectWriteSignals", line,
                          success, error, function () {
            bridge.need(slotName, args);
        });
    };

    local.read = function (p, syncObj, success, error, contentType, showErrorDialog) {
        var full = this.fullPath(p);
        var dialog = dialogText(showErrorDialog);
        this.storeRequest(syncObj, success, error, showErrorDialog);
        this.readThrough("device read", "Local.Read fail: " + full, success, error,
                         bridge.has("SLOT_readFromLocal") ? "SLOT_readFromLocal" : "SLOT_read",
                         [full, dialog]);
    };

    local.readOfflineFile = function (p, syncObj, success, error, contentType,
                                      showErrorDialog) {
        var full = this.fullPath(p);
        try {
            if (bridge.call("SLOT_hasOfflineFile", [full], false) === true) {
                this.storeRequest(syncObj, success, error, showErrorDialog);
                this.readThrough("offline file read", "Local.ReadOfflineFile fail: " + full,
                                 success, error, "SLOT_readOfflineFile",
                                 [full, dialogText(showErrorDialog)]);
                return;
            }
            // A built-in resource: answers status 0 even when it is there.
            $.ajax({ url: "qrc:/" + full, type: "GET", dataType: dataTypeOf(contentType) })
                .done(function (data, textStatus, jqXHR) {
                    if (isFunction(success))
                        success(data, textStatus, jqXHR);
                })
                .fail(function (jqXHR, textStatus, errorThrown) {
                    if (jqXHR.status === 0 && jqXHR.responseText) {
                        if (isFunction(success))
                            success(jqXHR.responseText, "success", jqXHR);
                        return;
                    }
                    log("Local.readOfflineFile fail: " + full + ", status: " + jqXHR.status);
                    endSync(jqXHR, textStatus, errorThrown);
                });
        } catch (e) {
            failedToStart("Local.ReadOfflineFile fail: " + full, e);
        }
    };

    local.write = function (p, syncObj, success, error, contentType, content, showErrorDialog) {
        var full = this.fullPath(p);
        var text = textOf(content);
        var dialog = dialogText(showErrorDialog);
        // The local buffer holds a download made for this write; a write that
        // brings its own content writes that content.
        var useLocalBuffer =
            text === "" && textOf(contentType).indexOf("application/x-protobuf") < 0;
        this.storeRequest(syncObj, success, error, showErrorDialog);
        if (bridge.has("SLOT_writeToLocal"))
            this.writeThrough("device write", "Local.Write fail: " + full, success, error,
                              "SLOT_writeToLocal", [full, text, dialog, useLocalBuffer]);
        else
            this.writeThrough("device write", "Local.Write fail: " + full, success, error,
                              "SLOT_write", [full, text, dialog]);
    };

    local.writeOfflineFile = function (p, syncObj, success, error, contentType, content,
                                       showErrorDialog) {
        var full = this.fullPath(p);
        this.storeRequest(syncObj, success, error, showErrorDialog);
        this.writeThrough("offline file write", "Local.WriteOfflineFile fail: " + full, success,
                          error, "SLOT_writeOfflineFile",
                          [full, textOf(content), dialogText(showErrorDialog)]);
    };

    local.writeOfflineFileToTC = function (p, syncObj, success, error, contentType, content,
                                           showErrorDialog) {
        var full = this.fullPath(p);
        this.storeRequest(syncObj, success, error, showErrorDialog);
        this.writeThrough("device write", "Local.WriteOfflineFileToTC fail: " + full, success,
                          error, "SLOT_writeOfflineFileToTC",
                          [full, textOf(content), dialogText(showErrorDialog),
                           textOf(contentType)]);
    };

    // --- Lists -------------------------------------------------------------

    // The list's answer: connection flags end the sync, anything else goes
    // to returnFunction.
    function listReady(endpoint, returnFunction, list, status) {
        endpoint.forgetRequest();
        if (hasConnectionFlag(status)) {
            App.Common.parseLocalReply(status);
            endSync("", status);
            return;
        }
        if (isFunction(returnFunction))
            returnFunction(list, status);
    }

    local.listRequest = function (syncObj, returnFunction, signal, disconnectSlot, line,
                                  slotName) {
        var self = this;
        var args = Array.prototype.slice.call(arguments, 6);
        this.storeRequest(syncObj, returnFunction, "", true);
        this.throughBridge("device listing", signal, false, disconnectSlot, line, function () {
            bridge.need(slotName, args);
        }, function (ok, answer) {
            listReady(self, returnFunction, answer[0], answer[1]);
        });
    };

    local.getSubdirs = function (syncObj, returnFunction, p) {
        var full = this.fullPath(p);
        this.listRequest(syncObj, returnFunction, "SIGNAL_returnSubdirs",
                         "SLOT_disconnectGetSubdirsSignals", "Local.getSubdirs fail: " + full,
                         "SLOT_getSubdirs", full);
    };

    local.getSubdirsWithoutFile = function (syncObj, returnFunction, p, filename) {
        var full = this.fullPath(p);
        this.listRequest(syncObj, returnFunction, "SIGNAL_returnSubdirs",
                         "SLOT_disconnectGetSubdirsSignals",
                         "Local.getSubdirsWithoutFile fail: " + full,
                         "SLOT_getSubdirsWithoutFile", full, String(filename));
    };

    // The per-day listings need the day folder's place in the path. Without
    // it the caller hears at once instead of waiting for nothing.
    function dailyPathMissing(p, returnFunction) {
        if (String(p === undefined || p === null ? "" : p).indexOf(dailyMarker) >= 0)
            return false;
        log("Local.getDaily fail, Could not find " + dailyMarker + " in path: " + p);
        refuse(returnFunction);
        return true;
    }

    local.getDailySubdirsWithoutFile = function (syncObj, returnFunction, p, filename) {
        if (dailyPathMissing(p, returnFunction))
            return;
        var full = App.Common.combinePath(this.path, String(p));
        this.listRequest(syncObj, returnFunction, "SIGNAL_returnSubdirs",
                         "SLOT_disconnectGetSubdirsSignals",
                         "Local.getDailySubdirsWithoutFile fail: " + full,
                         "SLOT_getDailySubdirsWithoutFile", full, String(filename));
    };

    local.getDailyEntries = function (syncObj, returnFunction, p) {
        if (dailyPathMissing(p, returnFunction))
            return;
        var full = App.Common.combinePath(this.path, String(p));
        this.listRequest(syncObj, returnFunction, "SIGNAL_returnDailyEntries",
                         "SLOT_disconnectGetDailyEntriesSignals",
                         "Local.getDailyEntries fail: " + full, "SLOT_getDailyEntries", full);
    };

    // --- Directory operations ----------------------------------------------

    // One device operation: (data, status) to success or, on SIGNAL_fail, to
    // error.
    local.operation = function (syncObj, success, error, doneSignal, disconnectSlot, line,
                                start, accepts) {
        var self = this;
        this.storeRequest(syncObj, success, error, true);
        this.throughBridge("device operation", doneSignal, true, disconnectSlot, line, start,
                           function (ok, args) {
            self.forgetRequest();
            var fn = ok ? success : error;
            if (isFunction(fn))
                fn(args[0], args[1]);
        }, accepts);
    };

    local.createDir = function (syncObj, success, error, dir) {
        var full = this.fullPath(dir);
        this.operation(syncObj, success, error, "SIGNAL_dirCreated", "SLOT_disconnectDirSignals",
                       "Local.createDir fail: " + full,
                       function () { bridge.need("SLOT_createDir", [full]); });
    };

    // Path parts of an absolute path, without empty and "." parts.
    function pathParts(path) {
        return String(path).split("/").filter(function (part) {
            return part !== "" && part !== ".";
        });
    }

    // The absolute path of an entry that stays inside the endpoint's tree
    // below its root, or null. The bridge splits the list at ",", so a name
    // with one cannot be removed.
    local.removablePath = function (entry) {
        if (typeof entry !== "string")
            return null;
        var trimmed = entry.replace(/^\s+|\s+$/g, "");
        if (trimmed === "" || trimmed === "." || trimmed === ".." || entry.indexOf(",") >= 0)
            return null;
        var full = this.fullPath(entry);
        var parts = pathParts(full);
        if (parts.indexOf("..") >= 0 || parts.length === 0)
            return null;
        var root = pathParts(this.path);
        if (parts.length <= root.length) {
            var above = true;
            for (var i = 0; i < parts.length; ++i)
                above = above && parts[i] === root[i];
            if (above)
                return null;
        }
        return full;
    };

    local.removeEntries = function (syncObj, success, error, entryList) {
        var list = entryList;
        if (typeof list === "string")
            list = list === "" ? [] : [list];
        if (!list || !list.length || String(list) === this.path) {
            log("removeEntries: entryList is empty!");
            refuse(error);
            return;
        }
        var paths = [];
        for (var i = 0; i < list.length; ++i) {
            var full = this.removablePath(list[i]);
            if (full === null) {
                log("removeEntries: refused entry: " + list[i]);
                refuse(error);
                return;
            }
            paths.push(full);
        }
        this.operation(syncObj, success, error, "SIGNAL_entriesRemoved",
                       "SLOT_disconnectRemoveSignals", "Local.removeEntries fail: " + paths,
                       function () { bridge.need("SLOT_removeEntries", [paths.join(",")]); });
    };

    local.getEntries = function (syncObj, success, error, path) {
        if (!bridge.has("SLOT_getEntries")) {
            refuse(error);
            return;
        }
        var full = this.fullPath(path);
        this.operation(syncObj, success, error, "SIGNAL_entriesReceived",
                       "SLOT_disconnectEntriesSignal", "Local.getEntries fail: " + full,
                       function () { bridge.need("SLOT_getEntries", [full]); });
    };

    // Both the answer and a failure go to successFunction.
    local.getFreeSpace = function (syncObj, successFunction) {
        this.operation(syncObj, successFunction, successFunction, "SIGNAL_returnFreeSpace",
                       "SLOT_disconnectDirSignals", "Local.getFreeSpace fail",
                       function () { bridge.need("SLOT_getFreeSpace"); });
    };

    local.cleanupDisk = function (syncObj, success, error, requiredSpace) {
        if (!bridge.has("SLOT_cleanupDisk")) {
            refuse(error);
            return;
        }
        this.operation(syncObj, success, error, "SIGNAL_cleanupDone", "SLOT_disconnectDirSignals",
                       "Local.cleanupDisk fail",
                       function () { bridge.need("SLOT_cleanupDisk", [requiredSpace]); });
    };

    // The device restarts; it answers with its id once it is back (another
    // device coming meanwhile is not its answer). Both ends release the
    // update handlers.
    local.doFactoryReset = function (syncObj, success, error, sleep) {
        this.operation(syncObj, success, error, "SIGNAL_continueWithDevice",
                       "SLOT_disconnectFWUpdateSignals", "Local.doFactoryReset fail",
                       function () { bridge.need("SLOT_doFactoryReset", [!!sleep]); },
                       function (ok, args) {
            return !ok || String(args[0]) === App.Common.getTCDeviceId();
        });
    };

    local.getFileSize = function (file) {
        for (var i = 0; i < tcFileArray.length; ++i) {
            if (tcFileArray[i].name === file)
                return tcFileArray[i].size;
        }
        return 0;
    };

    // --- Remote endpoints --------------------------------------------------

    App.RemoteEndpoint = function (path) {
        App.EndPoint.call(this, path);
        this.waitForResponse = 1;
    };
    App.RemoteEndpoint.prototype = Object.create(base);
    App.RemoteEndpoint.prototype.constructor = App.RemoteEndpoint;

    var remote = App.RemoteEndpoint.prototype;

    remote.fullUrl = function (u) {
        var text = u === undefined || u === null ? "" : String(u);
        if (text.indexOf("http://") === 0 || text.indexOf("https://") === 0)
            return text;
        return App.Common.combineUrl(this.path, text);
    };

    remote.buildUrl = function (begin, pathArray, resourceName) {
        var parts = [begin].concat(pathArray || []);
        parts.push(resourceName === undefined || resourceName === null ? "" : resourceName);
        return App.Common.combineUrl.apply(null, parts);
    };

    // The callback of the endpoint's request number: none once a later
    // request of the endpoint took its place.
    function ifPending(endpoint, number, fn) {
        return number === endpoint.pending ? fn : undefined;
    }

    remote.read = function (u, syncObj, success, error, contentType, acceptType, showErrorDialog,
                            majorPhase, majorPhases) {
        var self = this;
        var address = this.fullUrl(u);
        var line = "Remote.Read fail, url: " + address;
        log("Remote.Read, url: " + address);
        try {
            var number = this.storeRequest(syncObj, success, error, true);
            App.Common.setRequestUrl(address);
            if (majorPhase !== undefined && majorPhases !== undefined && majorPhase >= 0 &&
                majorPhase <= majorPhases)
                App.Common.setProgressInfo(majorPhase, majorPhases);
            var type = contentType === undefined || contentType === null ? "" : String(contentType);
            var accept = acceptType ? String(acceptType) : type;
            var dialog = dialogText(showErrorDialog);
            if (type.indexOf("application/x-") >= 0) {
                this.dataTransfer("web read", "SIGNAL_fileRead", "SLOT_disconnectReadSignals", line,
                                  success, error, function () {
                    if (type.indexOf("application/x-zarvo-map") >= 0 &&
                        bridge.has("SLOT_downloadFile")) {
                        bridge.need("SLOT_downloadFile", [address, "GET", type, accept, dialog]);
                        return;
                    }
                    // Files for a later device write stay in the bridge.
                    var keep = type.indexOf("application/x-zarvo-image") >= 0 ||
                               type.indexOf("application/x-zip-file") >= 0 ||
                               type.indexOf("application/x-ublox-alp") >= 0;
                    bridge.need("SLOT_readBinaryFromRemote", [address, "GET", accept, keep, dialog]);
                });
                return;
            }
            this.doRequest(
                "GET", address, "Basic " + variable(CONFIG_TAGNAME_APPLOGINKEYNAME),
                function (data, textStatus, jqXHR) {
                    self.readReady(data, textStatus, jqXHR, ifPending(self, number, success),
                                   address);
                },
                function (jqXHR, textStatus) {
                    self.readReady(textStatus, jqXHR.status, jqXHR, ifPending(self, number, error),
                                   address);
                },
                dataTypeOf(type), accept);
        } catch (e) {
            failedToStart(line, e);
        }
    };

    remote.write = function (u, syncObj, success, error, contentType, acceptType, content,
                             httpMethod, content_encoding) {
        var self = this;
        var address = this.fullUrl(u);
        var line = "Remote.Write fail, url: " + address;
        log("Remote.Write, url: " + address);
        try {
            var number = this.storeRequest(syncObj, success, error, true);
            App.Common.setRequestUrl(address);
            var type = contentType === undefined || contentType === null ? "" : String(contentType);
            var accept = acceptType ? String(acceptType) : type;
            var method = httpMethod ? String(httpMethod) : "POST";
            if (method !== "POST" && method !== "PUT")
                throw new Error("http method not found: " + method);
            var encoding = content_encoding ? String(content_encoding) : "";
            var body = content === undefined || content === null ? "" : content;
            if (type.indexOf("application/x-") >= 0) {
                this.dataTransfer("web write", "SIGNAL_fileWritten", "SLOT_disconnectWriteSignals",
                                  line, success, error, function () {
                    bridge.need(bridge.has("SLOT_writeBinaryToRemote") ? "SLOT_writeBinaryToRemote"
                                                                        : "SLOT_writeBinary",
                                [address, method, String(body), type, accept, encoding]);
                });
                return;
            }
            this.doRequest(
                method, address, "Basic " + variable(CONFIG_TAGNAME_APPLOGINKEYNAME),
                function (data, textStatus, jqXHR) {
                    self.writeReady(data, textStatus, jqXHR, ifPending(self, number, success),
                                    address);
                },
                function (jqXHR, textStatus) {
                    self.writeReady(textStatus, jqXHR.status, jqXHR,
                                    ifPending(self, number, error), address);
                },
                dataTypeOf(accept), accept, body, type, encoding);
        } catch (e) {
            failedToStart(line, e);
        }
    };

    remote.doRequest = function (method, url, basic, success, error, dataType, acceptType,
                                 content, contentType, contentEncoding) {
        var language = setting(CONFIG_TAGNAME_LANGUAGE);
        bridge.call("SLOT_stopReqTimer");
        var headers = {
            "Accept": acceptType === undefined || acceptType === null ? "" : String(acceptType),
            "Accept-Language": language,
            "Content-Encoding": contentEncoding ? String(contentEncoding) : ""
        };
        if (sendsCredentials(url))
            headers.authorization = basic;
        var options = {
            type: method,
            url: url,
            xhrFields: { withCredentials: true },
            dataType: dataType || "text",
            processData: false,
            timeout: requestTimeoutMs,
            headers: headers
        };
        if (contentType)
            options.contentType = contentType;
        if (content !== undefined && content !== null && content !== "")
            options.data = content;
        return $.ajax(options)
            .done(function (data, textStatus, jqXHR) {
                if (isFunction(success))
                    success(data, textStatus, jqXHR);
            })
            .fail(function (jqXHR, textStatus, errorThrown) {
                if (isFunction(error))
                    error(jqXHR, textStatus, errorThrown);
            });
    };

    // Looks for name under the path parts, one part fewer after each miss:
    // sync/<model>/<firmware>/name, then sync/<model>/name, sync/name, name.
    remote.findResource = function (pathArray, resourceName, contFunc, contentType) {
        var self = this;
        var parts = (pathArray || []).slice();
        var dataType = contentType || "json";

        function attempt() {
            var address = self.buildUrl(self.path, parts, resourceName);
            $.ajax({ url: address, type: "GET", dataType: dataType, cache: false,
                     timeout: requestTimeoutMs })
                .done(function (data, textStatus, jqXHR) {
                    if (isFunction(contFunc))
                        contFunc(data, textStatus, jqXHR);
                })
                .fail(function (jqXHR, textStatus) {
                    if (parts.length > 0) {
                        parts.pop();
                        attempt();
                        return;
                    }
                    log("Could not find resources. Return empty. st: " + textStatus);
                    var status = textStatus;
                    if (status === 0 || status === "0" || status === "error")
                        status = jqXHR.status;
                    if (String(status) === "0" || String(status) === "502") {
                        App.Common.parseRemoteReply(status, jqXHR);
                        endSync(jqXHR, status, status);
                        return;
                    }
                    if (isFunction(contFunc))
                        contFunc("", status, jqXHR);
                });
        }
        attempt();
    };

    // The same search from a content-delivery address, through this
    // endpoint's raw-data read and without the error dialog.
    remote.findExternalResource = function (address, syncObj, pathArray, resourceName, contFunc,
                                            contentType) {
        var self = this;
        var parts = (pathArray || []).slice();
        var type = contentType || "application/x-json";

        function attempt() {
            var url = self.buildUrl(address, parts, resourceName);
            self.read(url, syncObj,
                      function (data, status, obj) {
                          if (isFunction(contFunc))
                              contFunc(data, status, obj);
                      },
                      function (data, status, obj) {
                          if (parts.length > 0) {
                              parts.pop();
                              attempt();
                              return;
                          }
                          log("Could not find resources. Return empty.");
                          if (isFunction(contFunc))
                              contFunc("", status, data);
                      },
                      type, type, false);
        }
        attempt();
    };
}(jQuery));
