// (Scaffolding: replaced by the tab's own work.)
export function SetupScreen() {
  return <h2>Welcome to Voxalune</h2>;
}
