// (Scaffolding: replaced by the tab's own work.)
export function SupportPanel() {
  return <h2>Help</h2>;
}
