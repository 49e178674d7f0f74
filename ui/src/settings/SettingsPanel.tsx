// (Scaffolding: replaced by the tab's own work.)
export function SettingsPanel() {
  return <h2>Settings</h2>;
}
