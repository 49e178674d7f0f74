// (Scaffolding: replaced by the tab's own work.)
export function HistoryView() {
  return <h2>History</h2>;
}
