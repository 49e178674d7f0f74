// (Scaffolding: replaced by the tab's own work.)
export function AgentPanel() {
  return <h2>My Agent</h2>;
}
