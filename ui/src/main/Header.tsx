import { StatusPill } from '../shared/StatusPill';

export function Header() {
  return (
    <header className="page-header vl-glass">
      <img src="/logo.svg" alt="Voxalune" height={24} />
      <StatusPill />
    </header>
  );
}
