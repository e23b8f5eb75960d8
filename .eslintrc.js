// ESLint's configuration for the page scripts: resources/*.js, the inline
// scripts of resources/ui/*.html, the page fixtures (tests/app/pages) and the
// content server's phase scripts (tools/fakeweb/content). The web engine runs
// ECMAScript 5. The test resources.PageScriptsLint (tests/resources) runs it.
"use strict";

const fs = require("fs");
const path = require("path");

// The names the page scripts (resources/*.js) declare at their top level,
// which every page script may use.
function pageGlobals() {
    const dir = path.join(__dirname, "resources");
    const names = {};
    const declaration = /^(?:var\s+([A-Za-z_$][\w$]*)|function\s+([A-Za-z_$][\w$]*))/gm;
    for (const file of fs.readdirSync(dir).filter((name) => name.endsWith(".js"))) {
        const text = fs.readFileSync(path.join(dir, file), "utf8");
        let match;
        while ((match = declaration.exec(text)) !== null)
            names[match[1] || match[2]] = "writable";
    }
    return names;
}

module.exports = {
    root: true,
    parserOptions: { ecmaVersion: 5, sourceType: "script" },
    env: { browser: true, jquery: true },
    extends: "eslint:recommended",
    globals: Object.assign(pageGlobals(), {
        App: "writable",
        JSObject: "writable"
    }),
    rules: {
        // Page scripts define what other scripts and the program use.
        "no-unused-vars": ["error", { vars: "local", args: "none" }],
        // The globals above are the scripts' own declarations.
        "no-redeclare": ["error", { builtinGlobals: false }],
        "eqeqeq": "error",
        // Browser globals a slip of the pen reaches instead of a local.
        "no-restricted-globals": ["error", "self", "event", "name", "status", "top", "parent"]
    },
    overrides: [
        {
            // The runner, the host pages' scripts and the suites.
            files: ["tests/app/pages/**/*.js", "tests/app/pages/**/*.html.js"],
            globals: {
                PT: "readonly",
                Host: "readonly",
                StubDevice: "readonly",
                Probe: "readonly",
                bridgeStandIn: "readonly",
                quickClicked: "readonly",
                settingsSetTexts: "readonly"
            }
        }
    ]
};
