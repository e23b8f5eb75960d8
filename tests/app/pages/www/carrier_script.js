// A script run_carriers.js inserts as an element: it notes that it ran.
window.RunCarriersScript = (window.RunCarriersScript || 0) + 1;
