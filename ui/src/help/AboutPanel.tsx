// (Scaffolding: replaced by the tab's own work.)
export function AboutPanel() {
  return <h2>About</h2>;
}
