// (Scaffolding: replaced by the tab's own work.)
export function AccountView() {
  return <h2>Account</h2>;
}
