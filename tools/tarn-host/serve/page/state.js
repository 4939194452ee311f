// The page's state, which its modules share: the model, what the server said of the host (as
// the page protocol, protocol.md, gives it), and the view, what the page does with it.

export const KEPT_LINES = 20000;     // lines kept, to scroll back through and to filter

export const $ = (id) => document.getElementById(id);

export const model = {
  panels: [],                 // as /api/state gives them, each with its instance's name
  elements: new Map(),        // "instance\u0000panel\u0000control" -> the control's element
  sheets: new Map(),          // "instance\u0000panel" -> Map(sheet name -> sheet)
  // The host as a whole: clock, instances, the one made last, whether lines name instances,
  // faults in force, devices.
  host: { clock: 0, instances: [], lastMade: '', named: false, faults: [], devices: [] },
  device: { number: 0, watched: [], states: [] },
  alive: false,
  counts: { crossings: 0, warnings: 0, violations: 0, held: 0, failed: 0 }, // the server's
  coverage: null,             // the panel coverage of the session, the server's
  lines: [],                  // [kind, text], the latest KEPT_LINES
  dropped: 0,                 // lines before those kept
};

export const view = {
  addressed: '',              // the instance the script's actions go to; '' the one made last
  paused: false,
  filter: '',
  problemsOnly: false,
  source: null,
  incoming: [],               // stream messages not yet parsed
  resync: false,              // a module event came: the state is loaded again after it
  frame: 0,
  dirty: { controls: new Map(), device: new Set(), watched: false, counts: false, script: false,
    coverage: false },
  list: [],                   // the kept lines the filter lets through, as the log shows them
  listChanged: false,
  newWhilePaused: 0,
  follow: true,               // the log is at its end and stays there
  scrollTop: 0,
  height: 340,                // px: the log's height in sight
  rows: 21,                   // log lines in sight
  drawn: '',                  // which window of which list the document holds
  version: 0,
};
