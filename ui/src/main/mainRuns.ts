// Each start of the main view, and each sign-out, begins a new run; answers to reads asked in an
// earlier run are dropped, so a late reply cannot bring back a signed-out account's state.
export interface MainRuns {
  // Begins a new run and answers its number.
  begin(): number;
  current(): number;
  // A check taken when a read is asked: true while no new run has begun since.
  asked(): () => boolean;
}

export function createMainRuns(): MainRuns {
  let run = 0;
  return {
    begin: () => ++run,
    current: () => run,
    asked() {
      const at = run;
      return () => at === run;
    },
  };
}
