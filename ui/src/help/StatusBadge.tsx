// A support ticket's status as a coloured badge.
import { ticketStatus } from '../shared/format';

export function StatusBadge({ status }: { status: string }) {
  const { tone, label } = ticketStatus(status);
  return (
    <span className={`ticket-badge ${tone}`} data-tone={tone}>
      {label}
    </span>
  );
}
