// A worker for run_carriers.js: it says so as soon as it runs.
postMessage("running");
