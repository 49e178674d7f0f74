// The Settings tab's "Help": the user's support tickets, a new ticket, a ticket's thread, and
// the other ways to reach support.
import { useCallback, useState } from 'react';

import {
  closeTicket,
  createTicket,
  getTicket,
  listTickets,
  replyTicket,
  SUPPORT_EMAIL,
  WEBSITE_URL,
  type Ticket,
  type TicketSummary,
} from '../account';
import { formatDate } from '../shared/format';
import { LoadingLabel } from '../shared/Spinner';
import { useReadWhenShown } from '../shared/useReadWhenShown';
import { ExternalLink } from './ExternalLink';
import { StatusBadge } from './StatusBadge';
import { TicketThread } from './TicketThread';
import './help.css';

// A thread or the list: failures of these reads are silent and leave what is shown.
async function readThread(id: TicketSummary['id']): Promise<Ticket | null> {
  try {
    const reply = await getTicket(id);
    if (!reply.success || !reply.data) return null;
    return { ...reply.data, messages: Array.isArray(reply.data.messages) ? reply.data.messages : [] };
  } catch {
    return null;
  }
}

export function SupportPanel() {
  const [tickets, setTickets] = useState<TicketSummary[]>([]);
  const [loadingList, setLoadingList] = useState(true);
  const [thread, setThread] = useState<Ticket | null>(null);
  const [loadingThread, setLoadingThread] = useState(false);

  const reloadList = useCallback(async () => {
    try {
      const reply = await listTickets();
      if (reply.success) setTickets(Array.isArray(reply.data?.tickets) ? reply.data.tickets : []);
    } catch {
      // Silent: the list stays as it is.
    }
  }, []);

  useReadWhenShown(reloadList, () => setLoadingList(false), { failed: () => setLoadingList(false) });

  const openThread = async (id: TicketSummary['id']) => {
    setLoadingThread(true);
    const ticket = await readThread(id);
    setLoadingThread(false);
    if (ticket) setThread(ticket);
  };

  const reply = async (text: string): Promise<boolean> => {
    if (!thread) return false;
    try {
      const answer = await replyTicket(thread.id, text);
      if (!answer.success) return false;
    } catch {
      return false;
    }
    const updated = await readThread(thread.id);
    if (updated) setThread(updated);
    return true;
  };

  // Marked closed on screen whatever the service answers.
  const close = async () => {
    if (!thread) return;
    const id = thread.id;
    await closeTicket(id).catch(() => undefined);
    setThread((open) => (open && open.id === id ? { ...open, status: 'closed' } : open));
    setTickets((list) => list.map((t) => (t.id === id ? { ...t, status: 'closed' } : t)));
  };

  if (thread) {
    return (
      <section className="help-panel">
        <TicketThread ticket={thread} onBack={() => setThread(null)} onClose={close} onReply={reply} />
      </section>
    );
  }

  return (
    <section className="help-panel">
      <TicketList
        tickets={tickets}
        loading={loadingList}
        loadingThread={loadingThread}
        onOpen={openThread}
        onCreated={async (id) => {
          await reloadList();
          if (id !== undefined) await openThread(id);
        }}
      />
      <div className="help-card help-faster">
        <h4>Need faster help?</h4>
        <p>
          Email us at <ExternalLink href={`mailto:${SUPPORT_EMAIL}`}>{SUPPORT_EMAIL}</ExternalLink>
          <br />
          or use the <ExternalLink href={WEBSITE_URL}>live chat on our website</ExternalLink>
        </p>
      </div>
    </section>
  );
}

interface ListProps {
  tickets: TicketSummary[];
  loading: boolean;
  loadingThread: boolean;
  onOpen(id: TicketSummary['id']): void;
  onCreated(id: TicketSummary['id'] | undefined): Promise<void>;
}

function TicketList({ tickets, loading, loadingThread, onOpen, onCreated }: ListProps) {
  const [formOpen, setFormOpen] = useState(false);
  return (
    <>
      <div className="help-list-head">
        <h3 className="help-heading">SUPPORT TICKETS</h3>
        <button type="button" className="help-button" aria-expanded={formOpen} onClick={() => setFormOpen((open) => !open)}>
          + New Ticket
        </button>
      </div>
      {formOpen && (
        <NewTicketForm
          onCancel={() => setFormOpen(false)}
          onCreated={async (id) => {
            setFormOpen(false);
            await onCreated(id);
          }}
        />
      )}
      {loading ? (
        <LoadingLabel text="Loading tickets…" />
      ) : tickets.length === 0 ? (
        <div className="help-empty">
          <div className="help-empty-mark" aria-hidden="true">
            💬
          </div>
          <div className="help-empty-title">No tickets yet</div>
          <p>Have a question? Open a support ticket and we&apos;ll get back to you.</p>
        </div>
      ) : (
        <ul className="help-tickets">
          {tickets.map((t) => (
            <li key={t.id}>
              <button type="button" className="help-ticket-row" onClick={() => onOpen(t.id)}>
                <span className="help-ticket-title">{t.title}</span>
                <span className="help-ticket-date">{formatDate(t.last_reply_at)}</span>
                <StatusBadge status={t.status} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {loadingThread && <LoadingLabel text="Loading thread…" />}
    </>
  );
}

function NewTicketForm({ onCancel, onCreated }: { onCancel(): void; onCreated(id: TicketSummary['id'] | undefined): Promise<void> }) {
  const [title, setTitle] = useState('');
  const [message, setMessage] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ready = title.trim() !== '' && message.trim() !== '';

  const submit = async () => {
    if (!ready) return;
    setBusy(true);
    setError(null);
    try {
      const reply = await createTicket(title.trim(), message.trim());
      if (reply.success) {
        setTitle('');
        setMessage('');
        setBusy(false);
        await onCreated(reply.data?.id);
        return;
      }
      setError(reply.message || 'Could not create ticket.');
    } catch {
      setError('Could not create ticket.');
    }
    setBusy(false);
  };

  return (
    <div className="help-card help-new-ticket">
      <input
        type="text"
        aria-label="Title"
        placeholder="What's your question? (min 5 chars)"
        value={title}
        onChange={(e) => setTitle(e.target.value)}
      />
      <textarea
        rows={3}
        aria-label="Message"
        placeholder="Describe your issue in detail…"
        value={message}
        onChange={(e) => setMessage(e.target.value)}
      />
      {error && (
        <p className="help-error" role="alert">
          ✕ {error}
        </p>
      )}
      <div className="help-form-buttons">
        <button type="button" className="help-button" disabled={busy || !ready} onClick={submit}>
          {busy ? 'Submitting…' : 'Submit Ticket'}
        </button>
        <button type="button" className="help-button secondary" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
